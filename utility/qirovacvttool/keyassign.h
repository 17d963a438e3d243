// Key-assignment tables: the hexadecimal text of a style's "key" entry, its
// editing, and the conversion of older layouts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct CKeyObj {
  uint16_t key[4];
  uint16_t func;
};
static_assert(sizeof(CKeyObj) == 10);

struct FKEYINDEX {
  uint16_t start;
  uint16_t end;
};
static_assert(sizeof(FKEYINDEX) == 4);

typedef CKeyObj FKEYASSIGNDATA;

enum { KEY_GROUPS = 8, KEY_MAXRECORDS = 800, KEY_EMPTY = 0xFFFF };
// Status values of the last operation.
enum { KAS_DONE = 0, KAS_ADDED = 1, KAS_MISMATCH = 2, KAS_KEYUSED = 3, KAS_NOSLOT = 4,
       KAS_BADSLOT = 5, KAS_BADFUNC = 6 };

// Whether function f may be assigned in group g.
bool IsValidFunction(unsigned f, int group);

class CKeyAssign {
 public:
  CKeyAssign() = default;
  ~CKeyAssign();
  CKeyAssign(const CKeyAssign&) = delete;
  CKeyAssign& operator=(const CKeyAssign&) = delete;

  int Init(char* text, int keep);
  int Init(const FKEYINDEX* index, const FKEYASSIGNDATA* data);
  int Encode(char* buffer, int sort);
  int SetData(unsigned long code, unsigned short key, int group, int mode);
  unsigned short GetData(unsigned long code, unsigned short key, int group, int byKey);
  int GetAssignNum(unsigned short func, unsigned short key, int group);
  int Delete(unsigned long code, unsigned short key, int group, int mode);
  int IsKeyUsed(unsigned short key, int group, unsigned short except);
  int IsKeyUsed(unsigned short key, const int* groups, unsigned short except);
  int GetCount() const { return static_cast<int>(table.size()); }
  void reset();

  uint32_t flags = 2;
  uint32_t status = 0;
  FKEYINDEX range[KEY_GROUPS] = {};

 private:
  // The record at index i of group g's walk; null (and status 2) when the
  // range reaches past the table.
  CKeyObj* At(size_t i);
  void RemoveAt(size_t pos, int group);
  bool UsedInGroup(unsigned short key, int group, const CKeyObj* except);

  std::vector<CKeyObj*> table;
  char* source = nullptr;
};

int compare_key(const void* a, const void* b);
unsigned char* aut_itoa16(unsigned char* buffer, unsigned short value);

class CQiroStyleManager {
 public:
  virtual ~CQiroStyleManager() = default;
  int Initialize(void* context);
  // Consumes text (malloc'ed); returns a new malloc'ed text or null.
  char* convertKeyData(char* text, int version);
  char* key12toCurrent(char* text);
};
