/*
 * Reads a hexadecimal key-assignment text into records, edits them and writes them back in the
 * same layout. The records of the eight groups lie one after another in a single table, and
 * range[g] gives the half-open stretch that belongs to group g; an insertion or removal therefore
 * has to shift the ranges of the later groups. Operations leave their outcome in status, and bit 0
 * of flags decides how key conflicts and emptied records are treated. The style manager at the end
 * uses a temporary table to carry an older layout over.
 */
#include "keyassign.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Both ends are included: {31, 32} admits 31 and 32.
struct Span {
  uint16_t low, high;
};

// Admitted function numbers per group (groups 0-6 use rows 0-6, group 7 row 9).
const std::vector<Span> kValid[KEY_GROUPS] = {
    {{0, 0}, {31, 32}, {34, 46}, {64, 65}, {67, 82}, {84, 84}, {87, 92}, {102, 102}, {105, 105},
     {108, 108}, {130, 135}, {144, 154}, {156, 157}, {159, 167}, {176, 176}, {178, 182},
     {184, 191}, {194, 197}, {210, 215}, {255, 255}},
    {{0, 30}, {33, 47}, {60, 61}, {64, 64}, {70, 77}, {85, 85}, {89, 89}, {92, 92}, {94, 95},
     {105, 105}, {107, 107}, {120, 122}, {127, 135}, {144, 156}, {158, 158}, {164, 167},
     {176, 176}, {180, 180}, {182, 182}, {184, 186}, {188, 188}, {190, 191}, {195, 197},
     {203, 204}, {210, 210}, {255, 255}},
    {{1, 1}, {8, 30}, {32, 61}, {64, 64}, {70, 77}, {83, 83}, {85, 85}, {89, 89}, {92, 92},
     {94, 95}, {105, 105}, {107, 107}, {120, 124}, {127, 135}, {144, 154}, {156, 156},
     {164, 167}, {176, 176}, {180, 180}, {182, 182}, {184, 186}, {188, 188}, {190, 191},
     {195, 199}, {210, 210}, {255, 255}},
    {{1, 1}, {8, 30}, {33, 66}, {70, 77}, {83, 83}, {85, 86}, {89, 89}, {92, 101}, {105, 105},
     {107, 107}, {118, 124}, {127, 135}, {141, 156}, {164, 167}, {169, 169}, {175, 176},
     {180, 180}, {182, 182}, {184, 186}, {188, 188}, {190, 191}, {195, 207}, {210, 210},
     {255, 255}},
    {{11, 26}, {34, 46}, {50, 51}, {58, 59}, {62, 64}, {66, 66}, {70, 77}, {83, 83}, {85, 86},
     {89, 89}, {92, 93}, {96, 101}, {105, 105}, {118, 122}, {127, 135}, {141, 154}, {156, 156},
     {165, 176}, {180, 180}, {182, 182}, {184, 186}, {188, 188}, {190, 191}, {195, 197},
     {206, 207}, {210, 210}, {255, 255}},
    {{8, 30}, {33, 47}, {50, 50}, {52, 53}, {64, 64}, {70, 77}, {85, 85}, {89, 89}, {92, 92},
     {105, 105}, {120, 124}, {127, 135}, {144, 154}, {156, 156}, {164, 167}, {176, 176},
     {180, 180}, {182, 182}, {184, 186}, {188, 188}, {190, 191}, {195, 197}, {255, 255}},
    {{34, 46}, {64, 65}, {67, 82}, {84, 84}, {87, 91}, {102, 102}, {105, 105}, {108, 108},
     {130, 135}, {144, 154}, {156, 157}, {159, 163}, {165, 167}, {176, 176}, {178, 182},
     {184, 191}, {194, 197}, {255, 255}},
    {{34, 34}, {87, 90}, {103, 104}, {106, 106}, {109, 117}, {156, 156}, {160, 163}, {165, 167},
     {176, 176}, {180, 180}, {182, 182}, {184, 188}, {191, 191}, {196, 196}, {255, 255}},
};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Reads the 4-digit field at position pos; false for a bad character or the end.
bool Field(const char* text, size_t len, size_t pos, uint16_t& out) {
  if (pos + 4 > len) return false;
  unsigned v = 0;
  for (size_t i = 0; i < 4; ++i) {
    int d = HexDigit(text[pos + i]);
    if (d < 0) return false;
    v = v * 16 + static_cast<unsigned>(d);
  }
  out = static_cast<uint16_t>(v);
  return true;
}

// The function number plays no part: a record without keys counts as empty whatever its func is.
bool AllEmpty(const CKeyObj* r) {
  return r->key[0] == KEY_EMPTY && r->key[1] == KEY_EMPTY && r->key[2] == KEY_EMPTY &&
         r->key[3] == KEY_EMPTY;
}

// KEY_EMPTY would match a record with a free slot, which is why UsedInGroup and IsKeyUsed turn
// that value away before they get here.
bool Holds(const CKeyObj* r, unsigned short key) {
  for (uint16_t k : r->key) {
    if (k == key) return true;
  }
  return false;
}

// Slots 0 to 3 are the keys and anything above is the function number, so callers must refuse
// slots over 4 themselves.
uint16_t* Slot(CKeyObj* r, unsigned slot) { return slot < 4 ? &r->key[slot] : &r->func; }

}  // namespace

bool IsValidFunction(unsigned f, int group) {
  if (group < 0 || group >= KEY_GROUPS) return false;
  for (const Span& s : kValid[group]) {
    if (f >= s.low && f <= s.high) return true;
  }
  return false;
}

// Fills the four digits from the right and adds a terminator, so the buffer needs five bytes: 183
// becomes "00b7". In Encode the terminator is overwritten by the next field.
unsigned char* aut_itoa16(unsigned char* buffer, unsigned short value) {
  static const char kHex[] = "0123456789abcdef";
  for (int i = 3; i >= 0; --i, value >>= 4) buffer[i] = static_cast<unsigned char>(kHex[value & 15]);
  buffer[4] = 0;
  return buffer;
}

// The sorted elements are pointers, hence the double indirection. Null pointers come first, then
// functions outside 200-215 in rising order, and 200-215 last: 255 sorts before 201.
int compare_key(const void* a, const void* b) {
  const CKeyObj* x = *static_cast<const CKeyObj* const*>(a);
  const CKeyObj* y = *static_cast<const CKeyObj* const*>(b);
  if (!x || !y) return x ? 1 : y ? -1 : 0;
  bool xl = x->func >= 200 && x->func <= 215, yl = y->func >= 200 && y->func <= 215;
  if (xl != yl) return xl ? 1 : -1;
  return static_cast<int>(x->func) - static_cast<int>(y->func);
}

CKeyAssign::~CKeyAssign() {
  reset();
  free(source);
}

void CKeyAssign::reset() {
  for (CKeyObj* r : table) delete r;
  table.clear();
}

// Null text means the copy kept earlier. The text is parsed and checked completely before the
// other Init touches the table, so a malformed text returns 0 and leaves the records and ranges as
// they were.
int CKeyAssign::Init(char* text, int keep) {
  if (!text) text = source;
  if (!text) return 0;
  // Duplicates before freeing, so a failed strdup keeps the old copy; text that already is the
  // copy must not be replaced by itself.
  if (keep && text != source) {
    char* copy = strdup(text);
    if (!copy) return 0;
    free(source);
    source = copy;
    text = source;
  }
  size_t len = strlen(text);
  FKEYINDEX index[KEY_GROUPS] = {};
  std::vector<FKEYASSIGNDATA> data(KEY_MAXRECORDS);
  memset(data.data(), 0xFF, data.size() * sizeof(FKEYASSIGNDATA));
  for (int f = 0; f < 16; ++f) {
    // Groups 0-5 have their bounds at characters 0-47 and groups 6 and 7 at 112-127; the 64
    // characters between are not read. Field 13, the end of group 6, is at 112 + 1 * 4 = 116.
    size_t pos = f < 12 ? f * 4 : 112 + (f - 12) * 4;
    uint16_t v;
    if (!Field(text, len, pos, v)) return 0;
    (f % 2 ? index[f / 2].end : index[f / 2].start) = v;
  }
  // The ranges must follow one another from index 0 and stay within 800
  // records: anything else is no key-assignment text (and would overrun).
  for (int g = 0; g < KEY_GROUPS; ++g) {
    uint16_t expected = g == 0 ? 0 : index[g - 1].end;
    if (index[g].start != expected || index[g].end < index[g].start ||
        index[g].end > KEY_MAXRECORDS) {
      return 0;
    }
  }
  for (int g = 0; g < KEY_GROUPS; ++g) {
    for (unsigned i = index[g].start; i < index[g].end; ++i) {
      uint16_t v[5];
      for (int k = 0; k < 5; ++k) {
        // Records follow the 128-character header at 20 characters apiece: key 1 of record 3 is at
        // 128 + 60 + 4 = 192.
        if (!Field(text, len, 128 + i * 20 + k * 4, v[k])) return 0;
      }
      data[i] = {{v[0], v[1], v[2], v[3]}, v[4]};
    }
  }
  return Init(index, data.data());
}

// Expects ranges that follow one another from 0. Records with an inadmissible function or without
// keys are left out, and dropped carries their number into the later groups. With ranges 0-3 and
// 3-5 and one record dropped from the first, the result is 0-2 and 2-4.
int CKeyAssign::Init(const FKEYINDEX* index, const FKEYASSIGNDATA* data) {
  reset();
  int dropped = 0;
  for (int g = 0; g < KEY_GROUPS; ++g) {
    range[g].start = static_cast<uint16_t>(index[g].start - dropped);
    int end = index[g].end - dropped;
    for (unsigned i = index[g].start; i < index[g].end; ++i) {
      const FKEYASSIGNDATA& r = data[i];
      if (IsValidFunction(r.func, g) && !AllEmpty(&r)) {
        table.push_back(new CKeyObj(r));
      } else {
        --end;
        ++dropped;
      }
    }
    range[g].end = static_cast<uint16_t>(end);
  }
  status = KAS_DONE;
  return 1;
}

// With a null buffer returns the size to allocate, terminator included; otherwise returns the
// characters written without it. Two records give 169 and 168.
int CKeyAssign::Encode(char* buffer, int sort) {
  int need = GetCount() * 20 + 129;
  if (!buffer) return need;
  auto* out = reinterpret_cast<unsigned char*>(buffer);
  size_t pos = 0;
  for (int f = 0; f < 16; ++f) {
    // The filler takes characters 48 to 111, which puts the bounds of groups 6 and 7 at 112, where
    // Init looks for them.
    if (f == 12) {
      memset(out + pos, 'f', 64);
      pos += 64;
    }
    aut_itoa16(out + pos, f % 2 ? range[f / 2].end : range[f / 2].start);
    pos += 4;
  }
  // Sorting works on a copy of the pointer list, so the table keeps its own order.
  std::vector<CKeyObj*> order(table);
  for (int g = 0; g < KEY_GROUPS; ++g) {
    size_t s = std::min<size_t>(range[g].start, order.size());
    size_t e = std::min<size_t>(range[g].end, order.size());
    if (sort && s < e) {
      std::qsort(order.data() + s, e - s, sizeof(CKeyObj*), compare_key);
    }
    for (size_t i = range[g].start; i < range[g].end; ++i) {
      const CKeyObj* r = i < order.size() ? order[i] : nullptr;
      if (!r) {
        // A place without a record becomes 20 'f' characters, which Init reads as an inadmissible
        // function and drops.
        memset(out + pos, 'f', 20);
        pos += 20;
        continue;
      }
      for (uint16_t k : r->key) {
        aut_itoa16(out + pos, k);
        pos += 4;
      }
      aut_itoa16(out + pos, r->func);
      pos += 4;
    }
  }
  out[pos] = 0;
  return static_cast<int>(pos);
}

CKeyObj* CKeyAssign::At(size_t i) {
  if (i >= table.size() || !table[i]) {
    status = KAS_MISMATCH;
    return nullptr;
  }
  return table[i];
}

// Frees the record and closes the gap. Removing position 1 from ranges 0-3 and 3-5 leaves 0-2 and
// 2-4; the tests for zero keep a bound from wrapping to 65535. The next record moves into pos, so
// a walking caller must not advance its index.
void CKeyAssign::RemoveAt(size_t pos, int group) {
  delete table[pos];
  table.erase(table.begin() + static_cast<long>(pos));
  if (range[group].end) --range[group].end;
  for (int g = group + 1; g < KEY_GROUPS; ++g) {
    if (range[g].start) --range[g].start;
    if (range[g].end) --range[g].end;
  }
}

bool CKeyAssign::UsedInGroup(unsigned short key, int group, const CKeyObj* except) {
  if (key == KEY_EMPTY) return false;
  for (size_t i = range[group].start; i < range[group].end && i < table.size(); ++i) {
    if (table[i] && table[i] != except && Holds(table[i], key)) return true;
  }
  return false;
}

// A negative group searches all eight; otherwise group must be below KEY_GROUPS. Records whose
// function equals except are ignored, whereas UsedInGroup ignores one particular record.
int CKeyAssign::IsKeyUsed(unsigned short key, int group, unsigned short except) {
  if (key == KEY_EMPTY) return 0;
  for (int g = group < 0 ? 0 : group; g < (group < 0 ? KEY_GROUPS : group + 1); ++g) {
    for (size_t i = range[g].start; i < range[g].end; ++i) {
      if (i >= table.size() || !table[i]) break;
      if (table[i]->func != except && Holds(table[i], key)) return 1;
    }
  }
  return 0;
}

int CKeyAssign::IsKeyUsed(unsigned short key, const int* groups, unsigned short except) {
  for (int g = 0; g < KEY_GROUPS; ++g) {
    if (groups[g] && IsKeyUsed(key, g, except)) return 1;
  }
  return 0;
}

// The high 16 bits of code are the slot and the low 16 the function: 0x00020041 is slot 2 of
// function 65. Mode 0 writes that slot, other modes look for a free one, and mode 2 may overwrite
// the named slot when none is free. With a negative group, groups already handled keep their
// change if a later one fails.
int CKeyAssign::SetData(unsigned long code, unsigned short key, int group, int mode) {
  unsigned slot = static_cast<unsigned>((code >> 16) & 0xFFFF);
  unsigned short func = static_cast<unsigned short>(code & 0xFFFF);
  if (slot > 4 && mode == 0) {
    status = KAS_BADSLOT;
    return 0;
  }
  if (group >= KEY_GROUPS) return 0;
  for (int g = group < 0 ? 0 : group; g < (group < 0 ? KEY_GROUPS : group + 1); ++g) {
    if (!IsValidFunction(func, g)) {
      // When all groups are addressed, those that do not admit the function are passed over; a
      // single named group fails instead.
      if (group < 0) continue;
      status = KAS_BADFUNC;
      return 0;
    }
    // The exception KEY_EMPTY is no admitted function, so a key already held by the same function
    // is a conflict too. With bit 0 of flags set, the key is taken from its holders first, and
    // Delete then keeps emptied records in place.
    if (mode == 0 && IsKeyUsed(key, g, KEY_EMPTY)) {
      if (!(flags & 1)) {
        status = KAS_KEYUSED;
        return 0;
      }
      Delete(0, key, g, 1);
    }
    // Doubles as the mark that no record of this function has been met; the walk replaces it once
    // one is found, and otherwise a record is added below.
    status = KAS_ADDED;
    for (size_t i = range[g].start; i < range[g].end;) {
      CKeyObj* r = At(i);
      if (!r) return 0;
      if (r->func != func) {
        ++i;
        continue;
      }
      if (mode == 0) {
        uint16_t former = *Slot(r, slot);
        *Slot(r, slot) = key;
        status = KAS_DONE;
        // Reached when key is KEY_EMPTY and the last key goes. The index stays put after the
        // removal because the next record has moved into it.
        if (AllEmpty(r) && !UsedInGroup(former, g, r) && !(flags & 1)) {
          RemoveAt(i, g);
          continue;
        }
      } else if (Holds(r, key)) {
        status = KAS_DONE;
      } else {
        int free = -1;
        for (int k = 0; k < 4 && free < 0; ++k) {
          if (r->key[k] == KEY_EMPTY) free = k;
        }
        if (free >= 0) {
          r->key[free] = key;
          status = KAS_DONE;
        } else if (mode == 2 && slot < 4) {
          r->key[slot] = key;
          status = KAS_DONE;
        } else {
          status = KAS_NOSLOT;
          return 0;
        }
      }
      ++i;
    }
    if (status == KAS_ADDED) {
      CKeyObj* r = new CKeyObj{{KEY_EMPTY, KEY_EMPTY, KEY_EMPTY, KEY_EMPTY}, func};
      if (slot < 4) r->key[slot] = key;
      size_t at;
      if (range[g].start == 0 && range[g].end == 0) {
        at = 0;
      } else if (table.size() < range[g].end) {
        delete r;
        return 0;
      } else {
        // The new record becomes the last of its group. Adding to the first of the ranges 0-2 and
        // 2-5 inserts at 2 and gives 0-3 and 3-6.
        at = range[g].end;
      }
      table.insert(table.begin() + static_cast<long>(at), r);
      ++range[g].end;
      for (int h = g + 1; h < KEY_GROUPS; ++h) {
        ++range[h].start;
        ++range[h].end;
      }
    }
  }
  return 1;
}

// With byKey, returns the function of the first record holding key. Otherwise returns the named
// slot of the first record of the function, or its first assigned key when the slot is 0xFFFF;
// later records of that function are not consulted. KEY_EMPTY stands for both an empty slot and no
// match.
unsigned short CKeyAssign::GetData(unsigned long code, unsigned short key, int group, int byKey) {
  unsigned slot = static_cast<unsigned>((code >> 16) & 0xFFFF);
  unsigned short func = static_cast<unsigned short>(code & 0xFFFF);
  status = KAS_DONE;
  if (slot != 0xFFFF && slot > 4 && !byKey) {
    status = KAS_BADSLOT;
    return KEY_EMPTY;
  }
  for (int g = group < 0 ? 0 : group; g < (group < 0 ? KEY_GROUPS : group + 1) && g < KEY_GROUPS;
       ++g) {
    for (size_t i = range[g].start; i < range[g].end; ++i) {
      if (i >= table.size() || !table[i]) return KEY_EMPTY;
      CKeyObj* r = table[i];
      if (byKey) {
        if (Holds(r, key)) return r->func;
      } else if (r->func == func) {
        if (slot != 0xFFFF) return *Slot(r, slot);
        for (uint16_t k : r->key) {
          if (k != KEY_EMPTY) return k;
        }
        return KEY_EMPTY;
      }
    }
  }
  return KEY_EMPTY;
}

// Returns the slot, 0 to 3, in which the function holds the key, or -1. Records of the same
// function without the key are passed over.
int CKeyAssign::GetAssignNum(unsigned short func, unsigned short key, int group) {
  if (group < 0 || group >= KEY_GROUPS) return -1;
  for (size_t i = range[group].start; i < range[group].end && i < table.size(); ++i) {
    CKeyObj* r = table[i];
    if (!r || r->func != func) continue;
    for (int k = 0; k < 4; ++k) {
      if (r->key[k] == key) return k;
    }
  }
  return -1;
}

// Mode 0 clears one slot of the function's records, mode 1 clears the key wherever the group holds
// it. Finding nothing to clear still returns 1.
int CKeyAssign::Delete(unsigned long code, unsigned short key, int group, int mode) {
  unsigned slot = static_cast<unsigned>((code >> 16) & 0xFFFF);
  unsigned short func = static_cast<unsigned short>(code & 0xFFFF);
  // Free slots hold KEY_EMPTY, so the walk would otherwise treat records with a free slot as
  // matches.
  if (mode == 1 && key == KEY_EMPTY) return 1;
  if (slot > 4 && mode == 0) {
    status = KAS_BADSLOT;
    return 0;
  }
  status = KAS_DONE;
  if (group >= KEY_GROUPS) return 0;
  for (int g = group < 0 ? 0 : group; g < (group < 0 ? KEY_GROUPS : group + 1); ++g) {
    for (size_t i = range[g].start; i < range[g].end;) {
      CKeyObj* r = At(i);
      if (!r) return 0;
      bool remove = false;
      if (mode == 0 && r->func == func && slot < 4) {
        uint16_t former = r->key[slot];
        r->key[slot] = KEY_EMPTY;
        // An emptied record stays if another record of the group still holds the key, or if bit 0
        // of flags is set.
        remove = AllEmpty(r) && !UsedInGroup(former, g, r) && !(flags & 1);
      } else if (mode == 1 && Holds(r, key)) {
        for (uint16_t& k : r->key) {
          if (k == key) k = KEY_EMPTY;
        }
        remove = AllEmpty(r) && !UsedInGroup(key, g, r) && !(flags & 1);
      }
      if (remove) {
        RemoveAt(i, g);
      } else {
        ++i;
      }
    }
  }
  return 1;
}

int CQiroStyleManager::Initialize(void*) { return 1; }

char* CQiroStyleManager::convertKeyData(char* text, int version) {
  if (version >= 12 && version <= 16) return key12toCurrent(text);
  // The text is freed here as well, because the caller gives it up whatever the version.
  free(text);
  return nullptr;
}

char* CQiroStyleManager::key12toCurrent(char* text) {
  if (!text) return nullptr;
  CKeyAssign keys;
  if (!keys.Init(text, 1)) {
    free(text);
    return nullptr;
  }
  static const unsigned short kDropped[] = {183, 225, 226, 155, 224};
  bool taken = false;
  for (unsigned long s = 0; s < 4; ++s) {
    for (int g = 0; g < KEY_GROUPS; ++g) {
      // Function 155 is admitted in groups 1 and 3, so Init lets it through and it has to be
      // cleared here, slot by slot.
      for (unsigned short f : kDropped) keys.Delete((s << 16) | f, 0, g, 0);
    }
    if (!taken) {
      // Takes the key in the lowest assigned slot of function 65 in group 0 and gives it to the
      // same function in group 3, slot 0. If group 3 already uses that key, SetData refuses and no
      // further slot is tried.
      unsigned short k = keys.GetData((s << 16) | 65, 0, 0, 0);
      if (k != KEY_EMPTY) {
        taken = true;
        keys.SetData(65, k, 3, 0);
      }
    }
    keys.Delete((s << 16) | 1, 0, 5, 0);
  }
  // This size includes the terminator, so it can go to calloc as it is.
  int size = keys.Encode(nullptr, 0);
  free(text);
  char* out = static_cast<char*>(calloc(static_cast<size_t>(size), 1));
  if (!out) return nullptr;
  if (keys.Encode(out, 0) == 0) {
    free(out);
    return nullptr;
  }
  return out;
}
