// The engine's file objects over its d* file functions, which turn their
// failures into the engine's last-error value: the file by name and handle,
// and the plain file whose bytes the file-resident areas read and write at
// offsets (storage/fileat.h).
#pragma once
#include <cstdint>

#include "port/dplatform.h"
#include "port/dfile.h"
#include "port/qiro_profile.h"
#include "storage/fileat.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// A closed CQiroFile holds this handle; the d* out-parameters use 0 for none.
inline void* const kNoFileHandle = reinterpret_cast<void*>(static_cast<intptr_t>(-1));

// A name callers give is shorter than kFileNameSize; the files the engine keeps
// beside it take that name plus a suffix of up to kSideSuffixMax bytes.
constexpr uint32_t kFileNameSize = 264;
constexpr uint32_t kSideSuffixMax = 10;
constexpr uint32_t kFilePathSize = kFileNameSize + kSideSuffixMax;
constexpr uint32_t kUserPathSize = 1024;

// A file by name and the handle it is open under: naming, opening, closing,
// status and the files beside it. No byte of the file moves through it: that
// is CQiroFile's, below.
class CQiroFileHandle {
 public:
  CQiroFileHandle(NSIO_MNG* mng, NSIO_FLAG flag);
  virtual ~CQiroFileHandle();
  CQiroFileHandle(const CQiroFileHandle&) = delete;
  CQiroFileHandle& operator=(const CQiroFileHandle&) = delete;

  virtual int SetFileName(const unsigned char* name);
  virtual const unsigned char* GetFileName() const { return m_szFileName; }
  // out (kFilePathSize bytes) = name + suffix, for a file beside name; false
  // when name is empty or longer than SetFileName takes.
  static bool SideName(const unsigned char* name, const char* suffix, unsigned char* out);
  // Names this object after the file beside name (see SideName). Such a file
  // is the engine's own: it is opened only as a plain file of that very name,
  // never through a link (dOpenPlainFile), until SetFileName names another.
  int SetSideName(const unsigned char* name, const char* suffix);
  virtual int SetOpenMode(uint32_t mode);
  virtual int SetShareMode(uint32_t mode);
  virtual int GetFileInfo(tagFILEINFO* out);
  virtual int Open();
  virtual int Open(const unsigned char* name, uint32_t mode);
  virtual int Create();
  virtual int Create(const unsigned char* name);
  // Creates the file only when nothing of its name exists; last error 4 when
  // the name is taken, so an existing file is never emptied.
  virtual int CreateNew();
  // Creates a temporary file beside name, under a name with a random part
  // nobody else holds (see dCreateTempFile), open for writing; this object
  // then bears that name.
  int CreateTemp(const unsigned char* name);
  // The stamp of the open file (see dGetFileStamp).
  int GetStamp(tagFILESTAMP* out);
  // The open file's birth time (see dGetFileBirth): 0 and zeros when unknown.
  int GetBirth(int64_t* sec, uint32_t* nsec) const;
  virtual int Close();
  // Who owns the open file, or the file of this object's name (a link not
  // followed), and who may write it (see dGetFileAccess); errno says why not.
  int GetAccess(tagFILEACCESS* out) const;
  int GetNameAccess(tagFILEACCESS* out);
  // Each entry of the directory that holds this object's name (see dListDirectory).
  int ListDirectory(void (*each)(const char* entry, void* ctx), void* ctx);
  // Device and file number of the named file, for telling one file from another.
  int GetFileId(uint64_t* dev, uint64_t* ino);
  // Other files beside this one, through the same manager, path kind and user path.
  int RemoveFile(const unsigned char* name);
  // Without replace, a file of the new name stays and the rename fails.
  int RenameFile(const unsigned char* from, const unsigned char* to, int replace = 1);
  // Whether RenameFile may put a file under `to`; its error when it may not.
  int CheckRenameTarget(const unsigned char* to, int replace = 1);
  int FlushDirectory();
  void CopyUserPath(const CQiroFileHandle& from);
  virtual int SetFolderName(const unsigned char* a, const unsigned char* b);
  virtual void MakeFullPath() {}

  bool IsOpen() const { return m_hFile != kNoFileHandle; }
  void* GetHandle() const { return m_hFile; }
  uint32_t GetOpenMode() const { return m_dwOpenMode; }
  NSIO_MNG* GetManager() const { return m_pMng; }
  NSIO_FLAG GetNsioFlag() const { return m_nsioFlag; }
  const tagFILEINFO& GetCachedFileInfo() const { return m_fileInfo; }

 protected:
  char* UserPath() {
#if QIRO_ENGINE_USER_PATHS
    return m_szUserPath;
#else
    return nullptr;
#endif
  }

  void* m_hFile;
  unsigned char m_szFileName[kFilePathSize];
  tagFILEINFO m_fileInfo;
  uint32_t m_dwOpenMode;
  unsigned char* m_pFolder1;
  unsigned char* m_pFolder2;
#if QIRO_ENGINE_USER_PATHS
  char m_szUserPath[kUserPathSize];
#endif
  NSIO_MNG* m_pMng;
  NSIO_FLAG m_nsioFlag;
  bool m_bSide = false;  // named by SetSideName
};

// The plain file: its bytes read and written at offsets (CFileAt) or at a
// position of the handle's.
class CQiroFile : public CQiroFileHandle, public CFileAt {
 public:
  using CQiroFileHandle::CQiroFileHandle;

  virtual int Seek(uint32_t offset);
  virtual int SeekToBegin();
  virtual int SeekToEnd();
  int SetLength(uint32_t length) override;
  // Cuts or grows the file to length in one call, the position left where it
  // was (SetLength also moves it there, as the Win32-style call does).
  int Truncate(uint32_t length);
  uint32_t GetLength() override;
  virtual int Read(void* buf, uint32_t n);
  virtual int Write(const void* buf, uint32_t n);
  // Reads n bytes at offset in one positioned read.
  int ReadAt(uint32_t offset, void* buf, uint32_t n) override;
  // Writes n bytes at offset in one positioned write.
  int WriteAt(uint32_t offset, const void* buf, uint32_t n) override;
  virtual int Lock(uint32_t offset, uint32_t length);
  virtual int Unlock(uint32_t offset, uint32_t length);
  int Flush() override;
};

// Handle-based access to the same file functions.
class CQiroStorageAccess {
 public:
  virtual ~CQiroStorageAccess() = default;
  virtual int SetFileName(const unsigned char* name) = 0;
  virtual int GetFileInfo(const unsigned char* name, tagFILEINFO* info) = 0;
  virtual int Open(const unsigned char* name, uint32_t access, void** handle) = 0;
  virtual int Create(const unsigned char* name, void** handle) = 0;
  virtual int Read(void* handle, void* buf, uint32_t n) = 0;
  virtual int Write(void* handle, const void* buf, uint32_t n) = 0;
  virtual int Seek(void* handle, uint32_t offset) = 0;
  virtual int SeekToBegin(void* handle) = 0;
  virtual int SeekToEnd(void* handle) = 0;
  virtual int SetLength(void* handle, uint32_t length) = 0;
  virtual uint32_t GetLength(void* handle) = 0;
  virtual int Lock(void* handle, uint32_t offset, uint32_t length) = 0;
  virtual int Unlock(void* handle, uint32_t offset, uint32_t length) = 0;
  virtual int Flush(void* handle) = 0;
  virtual int Close(void* handle) = 0;
  virtual int IsKindOf() = 0;
  virtual int Copy(const unsigned char* source, const unsigned char* target) = 0;
  virtual int SetEndOfFile(void* handle, uint32_t length) = 0;
  virtual int SwitchToReadOnly(void** handle) = 0;
};

class CQiroFileAccess : public CQiroStorageAccess {
 public:
  CQiroFileAccess(NSIO_MNG* mng, NSIO_FLAG flag);
  int SetFileName(const unsigned char*) override { return 1; }
  int GetFileInfo(const unsigned char* name, tagFILEINFO* info) override;
  int Open(const unsigned char* name, uint32_t access, void** handle) override;
  int Create(const unsigned char* name, void** handle) override;
  int Read(void* handle, void* buf, uint32_t n) override;
  int Write(void* handle, const void* buf, uint32_t n) override;
  int Seek(void* handle, uint32_t offset) override;
  int SeekToBegin(void* handle) override;
  int SeekToEnd(void* handle) override;
  int SetLength(void* handle, uint32_t length) override;
  uint32_t GetLength(void* handle) override;
  int Lock(void* handle, uint32_t offset, uint32_t length) override;
  int Unlock(void* handle, uint32_t offset, uint32_t length) override;
  int Flush(void* handle) override;
  int Close(void* handle) override;
  int IsKindOf() override { return 0; }
  int Copy(const unsigned char* source, const unsigned char* target) override;
  int SetEndOfFile(void*, uint32_t) override { return 1; }
  int SwitchToReadOnly(void**) override { return 1; }

 private:
  char* UserPath();
#if QIRO_ENGINE_USER_PATHS
  char m_szUserPath[kUserPathSize];
#endif
  NSIO_MNG* m_pMng;
  NSIO_FLAG m_nsioFlag;
};

QIRO_ENGINE_NAMESPACE_END
