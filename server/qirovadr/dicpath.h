// A small holder of a set number (-1: none) and a file path.
#pragma once
#include <cstdint>
#include <cstring>

namespace qiro {

class CDicPath {
 public:
  static constexpr uint32_t kNone = 0xFFFFFFFFu;
  static constexpr size_t kPathSize = 1024;

  void Init() {
    m_dwSet = kNone;
    m_szPath[0] = 0;
  }
  void SetFilePath(uint32_t set) { m_dwSet = set; }
  // A path that does not fit is cut at the buffer's end.
  void SetFilePath(const char* path) {
    const size_t n = path ? strnlen(path, kPathSize - 1) : 0;
    std::memcpy(m_szPath, path ? path : "", n);
    m_szPath[n] = 0;
  }
  uint32_t GetSet() const { return m_dwSet; }
  const char* GetFilePath() const { return m_szPath; }

 private:
  uint32_t m_dwSet = kNone;
  char m_szPath[kPathSize] = {};
};

}  // namespace qiro
