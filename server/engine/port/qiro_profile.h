// Build profile of the dictionary engine. The engine is one source built twice:
// for qirovaae (QIRO_ENGINE_AE) and for qirovadr (QIRO_ENGINE_DR). Everything that
// differs between the two builds is decided here, at compile time; engine code
// tests these macros, never the build macros themselves.
#pragma once

#if defined(QIRO_ENGINE_DR)
#define QIRO_ENGINE_MODULE_NAME "QIRO15DE.DLL"
#define QIRO_ENGINE_USER_PATHS 0       // no 1024-byte user-path members
#define QIRO_ENGINE_TITLE_WRITE 0      // no CDicFile::SetDicTitle
#define QIRO_ENGINE_SHARE_TAG "QIRO15DE" // middle part of the shared-image object names
#define QIRO_ENGINE_SWITCH_READONLY 0  // shared images cannot fall back to read-only
#define QIRO_ENGINE_SETTINGS_SIZE 61772u  // shared settings block, without its unused last word
#define QIRO_ENGINE_SHARED_DIC "SHARE_DATA_QIRO15_SHARED_DIC"
#define QIRO_ENGINE_SHARE_REG "SHARE_DATA_QIRO15_SHARE_REG"
#define QIRO_ENGINE_PROPERTY_PATH 0    // the settings take no path
#define QIRO_ENGINE_SHARE_SUFFIX ""     // shared-object names end with the user names
#define QIRO_ENGINE_MERGECMNT_KIND 0   // a comment merge that revives a word keeps the entry's kind
#define QIRO_ENGINE_CMNT_OWN_FIRST 1   // a word's comments need its own list or, asked for, a flagged system list
#define QIRO_ENGINE_INVISIBLE_MARKS 1  // words can be marked invisible; merging drops a 0x20 mark only one side has
// Guidance text of a new user dictionary written without one.
#define QIRO_ENGINE_DEFAULT_GUIDANCE u"QIRO14\u30E6\u30FC\u30B6\u30FC\u8F9E\u66F8\u3067\u3059."
#define QIRO_ENGINE_NS dr
#else
#define QIRO_ENGINE_MODULE_NAME "QIRO17AE.DLL"
#define QIRO_ENGINE_USER_PATHS 1
#define QIRO_ENGINE_TITLE_WRITE 1
#define QIRO_ENGINE_SHARE_TAG "QIRO17AE"
#define QIRO_ENGINE_SWITCH_READONLY 1
#define QIRO_ENGINE_SETTINGS_SIZE 61776u
#define QIRO_ENGINE_SHARED_DIC "SHARE_DATA_QIRO17_SHARED_DIC"
#define QIRO_ENGINE_SHARE_REG "SHARE_DATA_QIRO17AE_SHARE_REG"
#define QIRO_ENGINE_PROPERTY_PATH 1
#define QIRO_ENGINE_SHARE_SUFFIX "_DAR"
#define QIRO_ENGINE_MERGECMNT_KIND 1
#define QIRO_ENGINE_CMNT_OWN_FIRST 0
#define QIRO_ENGINE_INVISIBLE_MARKS 0
#define QIRO_ENGINE_NS ae
#endif

// The engine's classes and functions live in a namespace of their build
// (qiro::ae, qiro::dr), reached as qiro:: because it is inline: two builds in
// one process never share a symbol, whatever the loader binds.
#define QIRO_ENGINE_NAMESPACE_BEGIN \
  namespace qiro {                  \
  inline namespace QIRO_ENGINE_NS {
#define QIRO_ENGINE_NAMESPACE_END \
  }                               \
  }
