// The host-side set-up of the example: configuration, conversions, the
// shared function table, the module's path and a local file I/O manager; and
// the part-of-speech names and error texts it prints.
#include "hostglue.h"

#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cmcnf.h"
#include "cmsht.h"
#include "cvcnv.h"
#include "cvserver.h"
#include "dresource.h"
#include "nsio.h"
#include "port/dicerr.h"
#include "port/dicresource.h"
#include "qiropath.h"

namespace {
CMCNF_CONF* g_conf = nullptr;

struct ErrorText {
  uint32_t number;
  const char* text;
};

// The engine's named errors as a host explains them.
constexpr ErrorText kErrorTexts[] = {
    {qiro::DERR_ARG, "bad argument, or a file call failed"},
    {qiro::DERR_NULLDIC, "no user dictionary to write to"},
    {qiro::DERR_NOFILEINFO, "file information not found"},
    {qiro::DERR_EXISTS, "the file exists or cannot be made"},
    {qiro::DERR_BUSY, "in use"},
    {qiro::DERR_NOTDIC, "not a dictionary, or a damaged one"},
    {qiro::DERR_VERSION, "wrong dictionary version"},
    {qiro::DERR_DUPLICATE, "word already registered"},
    {qiro::DERR_NOTFOUND, "not found"},
    {qiro::DERR_DISKFULL, "disk full"},
    {qiro::DERR_BLOCKWRITE, "no room left in a block of the dictionary"},
    {qiro::DERR_LIMIT, "the reading has as many words as it can hold"},
    {qiro::DERR_NOSET, "no such set or dictionary"},
    {qiro::DERR_USERDIC, "the set's user dictionary cannot be used"},
    {qiro::DERR_OLDMODULE, "the previous generation's module cannot be loaded"},
    {qiro::DERR_READINGLEN, "reading longer than 32 characters"},
    {qiro::DERR_READINGBYTE, "a character that readings may not hold"},
    {qiro::DERR_READINGSTART, "a reading may not start with this character"},
    {qiro::DERR_WORDLEN, "written form longer than 64 characters"},
    {qiro::DERR_WORDCTRL, "control character in the written form"},
    {qiro::DERR_NOMEMORY, "out of memory"},
    {qiro::DERR_SYSCOMMENT, "a system dictionary's comment cannot be deleted"},
    {qiro::DERR_COMMENTS, "the word already has five comments"},
};

constexpr int kPosNameBytes = 12;
char* g_posNames[qiro::kRegWordStyleCount];
}  // namespace

extern "C" {

int example_host_start(void) {
  const int rc = Cmcnf_Init(&g_conf, 1);
  Cvcnv_Init(g_conf);
  Cmshi_Init(g_conf);
  return rc;
}

const char* example_host_module_path(void) { return GetQiroAeSoPath(); }

int example_host_hand_table(void* module) { return Cmsht_SetTable(module); }

void* example_host_new_nsio(const char* systemDictionaryDir) {
  auto* m = new NSIO_MNG();
  m->Nsio_OpenDesktop(nullptr, g_conf, const_cast<char*>(systemDictionaryDir));
  return m;
}

void example_host_free_nsio(void* nsio) { delete static_cast<NSIO_MNG*>(nsio); }

// The names are the engine's built-in block of registration parts of speech
// (Shift-JIS, 12 bytes each), converted once.
const char* example_pos_name(unsigned number) {
  if (number < 1 || number > static_cast<unsigned>(qiro::kRegWordStyleCount)) return nullptr;
  char*& name = g_posNames[number - 1];
  if (name == nullptr) {
    const QrBuiltinResource* block = QrFindBuiltinResource("RESDICHINSISTRING");
    if (block == nullptr || block->size < number * kPosNameBytes) return nullptr;
    char sjis[kPosNameBytes + 1] = {};
    for (int i = 0; i < kPosNameBytes; ++i) sjis[i] = static_cast<char>(block->data[(number - 1) * kPosNameBytes + i]);
    if (!Cvcnv_SjisToUtf8(sjis, &name, nullptr, nullptr)) return nullptr;
  }
  return name;
}

namespace {
// The engine's numbers for a failed file call say nothing of why it failed;
// the module leaves the call's errno for that.
// A full disk is the file's too, whether a call found it so or the engine
// saw too little room before it wrote.
bool FileCallFailed(unsigned error, int sysError) {
  return ((error == qiro::DERR_ARG || error == qiro::DERR_NOFILEINFO) && sysError != 0) || error == qiro::DERR_DISKFULL;
}
}  // namespace

int example_file_call_failed(unsigned error, int sysError) { return FileCallFailed(error, sysError); }

const char* example_failure_text(unsigned error, int sysError) {
  if (error == qiro::DERR_DISKFULL && sysError != ENOSPC && sysError != EDQUOT) return "disk full";
  if (FileCallFailed(error, sysError)) {
    switch (sysError) {
      case EACCES:
      case EPERM: return "permission denied";
      case EROFS: return "read-only file system";
      // A lock another process holds on the file (or a file busy elsewhere).
      case EAGAIN:
#if EWOULDBLOCK != EAGAIN
      case EWOULDBLOCK:
#endif
      case EBUSY:
      case ETXTBSY: return "in use by another process";
      case ENOSPC:
      case EDQUOT: return "disk full";
      // The name holds something that is no dictionary file.
      case EISDIR: return "is a directory";
      case ELOOP: return "a symbolic link";
      case ENXIO: return "not a plain file";
      case EEXIST: return "a file of that name is in the way";
      default: {
        // The system's text, in the same small letters as the texts above.
        static char text[128];
        snprintf(text, sizeof text, "%s", strerror(sysError));
        text[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
        return text;
      }
    }
  }
  const char* text = "unknown error";
  for (const ErrorText& e : kErrorTexts) {
    if (e.number == error) {
      text = e.text;
      break;
    }
  }
  static char message[128];
  snprintf(message, sizeof message, "%s (error %u)", text, error);
  return message;
}

int example_error_says_exists(unsigned error) { return error == qiro::DERR_EXISTS; }

}  // extern "C"
