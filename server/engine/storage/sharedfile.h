// File objects over shared images: CQiroFileShared is a CQiroFile whose reads
// and writes go to the registered image of its file at a position of its own;
// CQiroMemoryAccess is the handle-based access over one image. Where no image
// can be had (on this platform, always) every image operation fails.
#pragma once
#include <cstdint>

#include "storage/qirofile.h"
#include "storage/mmfile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CQiroFileShared : public CQiroFile {
 public:
  CQiroFileShared(NSIO_MNG* mng, NSIO_FLAG flag);
  ~CQiroFileShared() override;

  // Takes the registered image of a new name (result 0 when there is none).
  int SetFileName(const unsigned char* name) override;
  int SetShareMode(uint32_t) override { return 1; }
  int GetFileInfo(tagFILEINFO* out) override;
  int Open() override;
  int Open(const unsigned char* name, uint32_t mode) override;
  // Makes the file anew; the image must not be registered yet.
  int Create() override;
  int Create(const unsigned char* name) override;
  int Seek(uint32_t offset) override;
  int SeekToBegin() override;
  int SeekToEnd() override;
  int SetLength(uint32_t length) override;
  uint32_t GetLength() override;
  int Read(void* buf, uint32_t n) override;
  int Write(const void* buf, uint32_t n) override;
  // At an offset of the image: its position moved there, then the bytes.
  int ReadAt(uint32_t offset, void* buf, uint32_t n) override { return Seek(offset) && Read(buf, n); }
  int WriteAt(uint32_t offset, const void* buf, uint32_t n) override { return Seek(offset) && Write(buf, n); }
  int Lock(uint32_t offset, uint32_t length) override;
  int Unlock(uint32_t offset, uint32_t length) override;
  int Close() override;
  using CQiroFile::Flush;
  // Flushes the first length bytes of the image (0: all of it).
  int Flush(uint32_t length);

  CMMFile* Image() const { return m_image.Get(); }

 private:
  // Releases the image held so far and holds Instance(name, mode); throws
  // tagMMF_EXCEPTION when there is none.
  void AttachImage(uint32_t mode);
  int Attach(uint32_t mode);
  bool Usable() const;

  CMMFPtr m_image;
  uint32_t m_dwPosition = 0;
};

class CQiroMemoryAccess : public CQiroStorageAccess {
 public:
  CQiroMemoryAccess(NSIO_MNG* mng, NSIO_FLAG flag);

  int SetFileName(const unsigned char* name) override;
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
  int IsKindOf() override { return 1; }
  int Copy(const unsigned char* source, const unsigned char* target) override;
  int SetEndOfFile(void* handle, uint32_t length) override;
  int SwitchToReadOnly(void** handle) override;

  CMMFile* Image() const { return m_image.Get(); }

 private:
  bool Usable(const void* handle) const;
  bool Holds(const unsigned char* name) const;

#if QIRO_ENGINE_USER_PATHS
  char m_szUserPath[kUserPathSize];
#endif
  [[maybe_unused]] NSIO_MNG* m_pMng;
  [[maybe_unused]] NSIO_FLAG m_nsioFlag;
  unsigned char m_szName[kFileNameSize];
  uint32_t m_dwPosition = 0;
  CMMFPtr m_image;
};

QIRO_ENGINE_NAMESPACE_END
