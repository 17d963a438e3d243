// The server's directories, the kanji dictionary file and the server modules.
// Each value comes from the host's configuration (section "ModulePath") when
// the host has handed over its shared function table, else from a built-in
// default. A configured value is kept for the life of the library; a default
// is asked for again at the next call. The strings belong to the library.
#pragma once

#define QIRO_PATH_API extern "C" __attribute__((visibility("default")))

QIRO_PATH_API const char* GetQiroServerModulesDir();  // "ServerModules"
QIRO_PATH_API const char* GetQiroSystemdicDir();      // "SystemdicDir"
QIRO_PATH_API const char* GetQiroOriginalDir();       // "OriginalDir"
QIRO_PATH_API const char* GetQiroUsersDir();          // "UsersDir"
QIRO_PATH_API const char* GetQiroDkdPath();           // "DkdPath"

QIRO_PATH_API const char* GetAenFileName();        // "qirova.aen"
QIRO_PATH_API const char* GetGuestUserDirName();   // null
QIRO_PATH_API const char* GetQiroGuestUserDir();   // null

// A module's file in the server modules directory.
QIRO_PATH_API const char* GetQiroConfigSoPath();
QIRO_PATH_API const char* GetQiroCoreSoPath();
QIRO_PATH_API const char* GetQiroDeSoPath();
QIRO_PATH_API const char* GetQiroAeSoPath();
QIRO_PATH_API const char* GetQiroTeSoPath();
QIRO_PATH_API const char* GetQiroDrSoPath();
QIRO_PATH_API const char* GetQiroDr0SoPath();
QIRO_PATH_API const char* GetQiroDr1SoPath();
QIRO_PATH_API const char* GetQiroDr2SoPath();

// dir, one '/' unless dir already ends in one, and file, in a new calloc string
// the caller frees; null when out of memory.
char* AllocAndMakePath(const char* dir, const char* file);
// 0 for a null slot; 1 when the slot is filled or has now been filled with the
// file's path in the server modules directory; 0 when that failed.
int GetCustomModulePath(const char* file, char** slot);
