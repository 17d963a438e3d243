// The image of one dictionary file in this process (CMMFile): joins the opens
// of all processes and reads and writes the file through the shared areas
// that storage/shareimage.h describes.
#pragma once
#include <cstdint>

#include "port/dfile.h"
#include "port/qiro_profile.h"
#include "storage/qiromutex.h"
#include "storage/shareimage.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// The image of one dictionary file in this process.
class CMMFile : public CRefCount {
 public:
  CMMFile();
  ~CMMFile() override;
  CMMFile(const CMMFile&) = delete;
  CMMFile& operator=(const CMMFile&) = delete;

  virtual const unsigned char* GetFileName() const { return m_szFileName; }
  // Joins the opens of the file; *handle receives the open mode.
  virtual int Open(uint32_t mode, void** handle);
  virtual int Close();
  virtual int Read(void* handle, void* buffer, uint32_t offset, uint32_t length);
  virtual int Write(void* handle, const void* buffer, uint32_t offset, uint32_t length);
  virtual int SetLength(void* handle, uint32_t length);
  virtual uint32_t GetLength() const;  // the data length; all ones without names
  virtual int GetFileInfo(tagFILEINFO* info);
  virtual int Flush(uint32_t offset, uint32_t length) const;
  virtual int Lock(uint32_t offset, uint32_t length) const;
  virtual int Unlock(uint32_t offset, uint32_t length) const;
  virtual int Copy(CMMFile* source);
  virtual int SetEndOfFile(uint32_t length);
#if QIRO_ENGINE_SWITCH_READONLY
  virtual int SwitchToReadOnly(void** handle);
#endif
  virtual int SetShareName(const unsigned char* name);
  // mode 1 open the file, 2 open or create it, 4 create it.
  virtual int Load(uint32_t size, uint32_t mode);
  virtual int Unload();
  virtual int IsLatestData() const;
  virtual int EnableWriteAccess(int enable);
  virtual int ExpandShareDataSize(uint32_t size);
  virtual int UpdateShareData();
  virtual int AdjustEndOfFile();
  virtual int SetLatestData();

  // The registered image of name, made and loaded with mode when there is none
  // (mode 4: null when one is registered). Not counted up.
  static CMMFile* Instance(const unsigned char* name, uint32_t mode);
  // 1 while some process holds an image object for the file.
  static int IsSharedFile(const unsigned char* name);
  // The information of the file's common area, else of the file itself.
  int GetFileInfo(const unsigned char* name, tagFILEINFO* info);
  // Images registered in this process.
  static size_t RegisteredCount();

  // The shared records as this object sees them (null while not made).
  const tagMMFCMNINDEX* CommonView() const { return m_pCmn != nullptr ? m_pCmn->View() : nullptr; }
  const tagMMFINDEX* IndexView() const { return m_pIdx != nullptr ? m_pIdx->View() : nullptr; }
  const uint8_t* ImageView() const { return m_pDic != nullptr ? m_pDic->View() : nullptr; }

 private:
  static void Unregister(CMMFile* image);
  bool NamesSet() const { return m_bNames != 0; }
  tagMMFCMNINDEX* Cmn() const { return m_pCmn->View(); }
  tagMMFINDEX* Idx() const { return m_pIdx->View(); }
  uint8_t* ImageData() const { return m_pDic != nullptr ? m_pDic->View() : nullptr; }
  bool FileWritable() const;
  uint32_t AreaAccess() const;
  void ReleaseSharedOpen();
  void DropAreas();
  int Fresh();
  int NextGeneration();
  int OpenTheFile(uint32_t access, uint32_t share);
  int CreateTheFile();
  void CloseTheFile();
  void RenewFileInfo();
  void PageTouch(const uint8_t* image, uint32_t size) const;
  int CheckedAccess(const void* handle, uint32_t need) const;
  int OnView(int (CSharePlatform::*call)(void*, uint32_t), uint32_t offset, uint32_t length) const;
  char* UserPath();

  unsigned char m_szFileName[kShareNameSize];
  void* m_hFile;
  uint32_t m_dwOpenMode;
  uint32_t m_dwOpenCount;
  CFileMapping<uint8_t>* m_pDic;
  CFileMapping<tagMMFINDEX>* m_pIdx;
  CFileMapping<tagMMFCMNINDEX>* m_pCmn;
  CShareName m_shareName;
  uint32_t m_bNames;
  CQiroMutex m_heldMutex;
#if QIRO_ENGINE_USER_PATHS
  char m_szUserPath[1024];
#endif
  NSIO_MNG* m_pMng;
  NSIO_FLAG m_nsioFlag;
};

// Holds one image and counts it down when destroyed.
class CMMFPtr {
 public:
  CMMFPtr() = default;
  ~CMMFPtr() { Release(); }
  CMMFPtr(const CMMFPtr&) = delete;
  CMMFPtr& operator=(const CMMFPtr&) = delete;

  // Counts image up and holds it in place of the one held so far.
  void Hold(CMMFile* image);
  void Release();
  CMMFile* Get() const { return m_pFile; }
  CMMFile* operator->() const { return m_pFile; }
  explicit operator bool() const { return m_pFile != nullptr; }

 private:
  CMMFile* m_pFile = nullptr;
};

// Raised inside the shared-file object when no image can be had: 1 when memory
// ran out, else 0. Caught before it leaves the object's call.
struct tagMMF_EXCEPTION {
  uint32_t code;
};

QIRO_ENGINE_NAMESPACE_END
