// Access to the engine's built-in data blocks: the common-header template, the
// initial block index, the code table, the part-of-speech names offered for
// registration and the titles of new user dictionaries.
#pragma once

#include <cstdint>

#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

// One part-of-speech name offered for registration.
struct tagHINSTR {
  uint32_t number;     // 1..42
  uint8_t name[12];    // Shift-JIS, zero-padded
};
static_assert(sizeof(tagHINSTR) == 16);

constexpr int kRegWordStyleCount = 42;

// Sizes of the blocks.
constexpr uint32_t kResCmnHeaderSize = 128;
constexpr uint32_t kResBlockInfoSize = 7504;
constexpr uint32_t kResBlockInfoRows = 469;
constexpr uint32_t kResDoubleSize = 514;
constexpr uint32_t kResHinsiStringSize = 504;
constexpr uint32_t kResUserDicTopicSize = 16;
constexpr uint32_t kResFwdMatchUserDicTopicSize = 22;

// Stateless. Each getter returns the block, or null with last error 0 when the
// module or the block cannot be found.
class CDicResource {
 public:
  const char* GetCmnHeader();
  const char* GetIndexData();
  const char* GetCodeData();
  const char* GetUserDicTopic();
  const char* GetFwdMatchUserDicTopic();
  // Sets last error 0, then fills out[0..41] with numbers 1..42 and their names;
  // 0 when the module or the block is missing.
  int GetRegWordStyle(tagHINSTR* out);

  // The module name the blocks are looked up under.
  static const char* const szMyDllName;

 private:
  const char* Get(const char* name);
};

QIRO_ENGINE_NAMESPACE_END
