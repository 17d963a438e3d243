// The edits the crash and fault tests run over a user dictionary that is one
// word short of a block split, and the filling that makes such a file.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "byteorder.h"
#include "bytesat.h"
#include "crc32.h"
#include "dicfile/dicfile.h"
#include "dicfile/undorecord.h"
#include "enginetest.h"

namespace qiro_test {

// The whole undo record that ends a file's bytes, into *out; false when it
// ends in none (no record, or a torn one).
inline bool RecordOf(const std::string& bytes, qiro::CUndoRecord* out) {
  BytesAt at(bytes);
  return qiro::CUndoRecord::Find(at, out) == qiro::CUndoRecord::Found::kWhole;
}

// Whether the file at path ends in a whole undo record, which its next open
// puts back.
inline bool RecordHolds(const std::string& path) {
  qiro::CUndoRecord r;
  return RecordOf(ReadFile(path), &r);
}

// What the open dictionary d serves: every byte of its file as it reads it.
inline std::string Served(qiro::CDicFile& d) {
  std::string all(d.Bytes().GetLength(), '\0');
  if (!all.empty() && !d.Bytes().ReadAt(0, all.data(), uint32_t(all.size()))) return "<unreadable>";
  return all;
}

// The journal an earlier release kept beside the file at path (version 2,
// or 1 without a birth time), holding rec's old length and ranges, for the
// file as it is now; the name it records is path's base name unless given.
inline std::string OldJournalFor(const std::string& path, const qiro::CUndoRecord& rec, int version = 2,
                                 std::string name = "") {
  auto put = [](std::string& j, size_t at, uint64_t v) {
    for (int i = 0; i < 4; ++i) j[at + i] = char(v >> (24 - 8 * i));
  };
  struct statx sx {};
  ::statx(AT_FDCWD, path.c_str(), 0, STATX_INO | STATX_BTIME, &sx);
  const uint64_t dev = makedev(sx.stx_dev_major, sx.stx_dev_minor);
  const bool born = version == 2 && (sx.stx_mask & STATX_BTIME);
  if (name.empty()) name = path.substr(path.rfind('/') + 1);
  const size_t fixed = version == 2 ? 58 : 46;
  std::string j(fixed, '\0');
  std::memcpy(j.data(), "QJOURNAL", 8);
  put(j, 8, uint32_t(version));
  put(j, 20, rec.Length());
  put(j, 24, dev >> 32);
  put(j, 28, uint32_t(dev));
  put(j, 32, sx.stx_ino >> 32);
  put(j, 36, uint32_t(sx.stx_ino));
  if (version == 2) {
    put(j, 40, born ? uint64_t(sx.stx_btime.tv_sec) >> 32 : 0);
    put(j, 44, born ? uint32_t(sx.stx_btime.tv_sec) : 0);
    put(j, 48, born ? sx.stx_btime.tv_nsec : 0);
  }
  put(j, fixed - 6, uint32_t(rec.Ranges().size()));
  j[fixed - 2] = char(name.size() >> 8);
  j[fixed - 1] = char(name.size());
  j += name;
  for (const qiro::CUndoRecord::Range& r : rec.Ranges()) {
    std::string head(8, '\0');
    put(head, 0, r.pos);
    put(head, 4, uint32_t(r.old.size()));
    j += head;
    j.append(reinterpret_cast<const char*>(r.old.data()), r.old.size());
  }
  put(j, 12, uint32_t(j.size()));
  const auto* p = reinterpret_cast<const uint8_t*>(j.data());
  put(j, 16, qiro::Crc32(qiro::Crc32(0, p, 16), p + 20, j.size() - 20));
  return j;
}

// What a cut edit of an earlier release left: the record that ends the file
// at path moves into a journal beside it, and the file keeps its torn bytes
// alone. False when the file ends in no whole record.
inline bool MoveRecordBeside(const std::string& path, int version = 2) {
  const std::string bytes = ReadFile(path);
  qiro::CUndoRecord r;
  if (!RecordOf(bytes, &r)) return false;
  const uint32_t at = qiro::GetBE32(reinterpret_cast<const uint8_t*>(bytes.data()) + bytes.size() - 32);
  if (::truncate(path.c_str(), at) != 0) return false;
  return WriteFile(path + "-journal", OldJournalFor(path, r, version));
}

// The journal's bytes j with the big-endian word at `at` (a header field)
// changed by delta, and its checksum (the CRC-32 of every byte but the four
// at 16) made to match.
inline std::string JournalWith(std::string j, size_t at, uint32_t delta) {
  auto put = [&j](size_t pos, uint32_t v) {
    for (int i = 0; i < 4; ++i) j[pos + i] = char(v >> (24 - 8 * i));
  };
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v = v << 8 | uint8_t(j[at + i]);
  put(at, v + delta);
  const auto* p = reinterpret_cast<const uint8_t*>(j.data());
  put(16, qiro::Crc32(qiro::Crc32(0, p, 16), p + 20, j.size() - 20));
  return j;
}

#if UINTPTR_MAX == 0xFFFFFFFFu
constexpr size_t kSplitWords = 150;
#else
constexpr size_t kSplitWords = 300;
#endif

// Registers words into the open user dictionary d until one splits a block
// after more than half of kSplitWords; the file is then closed and put back to
// before that word (file() reads its bytes, restore() writes them), and the
// word comes back in *splitter. Answers the words registered before it.
inline std::vector<Word> FillToSplit(qiro::CDicFileUser& d, const std::function<std::string()>& file,
                                     const std::function<void(const std::string&)>& restore, Word* splitter) {
  const qiro::tagHYOKIMODE mode = PlainMode();
  std::vector<Word> words;
  for (const std::string& r : Readings(kSplitWords * 4, kKana, 10, 17, "\xB6\xB6")) {
    std::u16string w = HyokiOf(r);
    while (w.size() < 24) w += char16_t(0x5000 + w.size());
    Word word{r, w, 1, 1};
    Word t(word);
    const uint32_t blocks = d.GetBlockKosu();
    const std::string before = file();
    EXPECT_EQ(1, d.AppendWord(t.get(), mode, nullptr, 0));
    if (d.GetBlockKosu() > blocks && words.size() > kSplitWords / 2) {
      EXPECT_EQ(1, d.DicClose());
      restore(before);
      *splitter = word;
      return words;
    }
    words.push_back(word);
  }
  ADD_FAILURE() << "no split";
  return words;
}

// One edit of a user dictionary: the words that stay whatever becomes of it,
// the edit itself (1 when done), whether an object finds it done, and the
// fewest file writes it takes.
struct Edit {
  std::string name;
  std::vector<Word> kept;
  std::function<int(qiro::CDicFileUser&)> run;
  std::function<bool(qiro::CDicFileUser&)> done;
  int writes = 1;
};

// Word edits over FillToSplit's words: the append that splits a block, a
// plain append, a delete, a change to another reading (the word is then
// under exactly one of its readings), and a batch of registrations, one of
// them the split, that is kept or dropped whole.
inline std::vector<Edit> WordEdits(const std::vector<Word>& words, const Word& splitter) {
  auto append = [](const std::string& name, const std::vector<Word>& kept, const Word& w, int writes) {
    return Edit{name, kept,
                [w](qiro::CDicFileUser& d) {
                  Word t(w);
                  return d.AppendWord(t.get(), PlainMode(), nullptr, 0);
                },
                [w](qiro::CDicFileUser& d) { return Has(d, w) == 1; }, writes};
  };
  const Word gone = words[words.size() / 2];
  std::vector<Word> rest;
  for (const Word& w : words)
    if (w.yomi != gone.yomi) rest.push_back(w);
  const Word moved{"\xB3\xB3\xB3", gone.hyoki, 1, 1};
  // A word in another block, the split, and a second word under the split's reading.
  const std::vector<Word> batch{Word{"\xB1\xB4", u"\x6D77", 1, 1}, splitter, Word{splitter.yomi, u"\x6C34", 1, 1}};
  return {
      append("append that splits a block", words, splitter, 4),
      append("plain append", words, Word{"\xB1\xB3", u"\x68EE", 1, 1}, 1),
      Edit{"delete", rest,
           [gone](qiro::CDicFileUser& d) {
             Word t(gone);
             return d.DeleteWord(t.get(), PlainMode());
           },
           [gone](qiro::CDicFileUser& d) { return Has(d, gone) == 0; }},
      Edit{"change to another reading", rest,
           [gone, moved](qiro::CDicFileUser& d) {
             Word a(gone), b(moved);
             return d.ChangeWord(a.get(), b.get(), PlainMode());
           },
           [gone, moved](qiro::CDicFileUser& d) {
             const int now = Has(d, moved), before = Has(d, gone);
             EXPECT_EQ(1, now + before) << "under one reading only";
             return now == 1;
           }},
      Edit{"batch of registrations with a split", words,
           [batch](qiro::CDicFileUser& d) {
             const uint32_t blocks = d.GetBlockKosu();
             d.BeginBatch();
             int ok = 1;
             for (const Word& w : batch) {
               Word t(w);
               ok = ok && d.AppendWord(t.get(), PlainMode(), nullptr, 0);
             }
             EXPECT_GT(d.GetBlockKosu(), blocks) << "a block splits within the batch";
             return d.EndBatch(ok);
           },
           [batch](qiro::CDicFileUser& d) {
             int there = 0;
             for (const Word& w : batch) there += Has(d, w);
             EXPECT_TRUE(there == 0 || there == int(batch.size())) << "the batch whole or not at all";
             return there == int(batch.size());
           },
           4},
  };
}

// The user areas a close writes back: a cancelled category pair and learning data.
struct UserAreas {
  UserAreas() {
    for (uint32_t i = 0; i < qiro::kUserAreaSize; ++i) learn[i] = uint8_t(i * 7 + 1);
  }
  // Changes d's areas in memory; the next close writes them.
  void Change(qiro::CDicFileUser& d) const {
    EXPECT_EQ(1, d.SetCatCancel(u"\x5C71", u"\x5DDD", 1));
    d.SetExcCancelChanged();
    EXPECT_EQ(1, d.SetAnlLearnData(learn, qiro::kUserAreaSize));
  }
  // Whether d holds them; both areas or neither.
  bool In(qiro::CDicFileUser& d) const {
    uint8_t got[qiro::kUserAreaSize] = {};
    EXPECT_EQ(1, d.GetAnlLearnData(got, qiro::kUserAreaSize));
    const bool there = std::memcmp(learn, got, qiro::kUserAreaSize) == 0;
    EXPECT_EQ(there ? 1 : 0, d.GetCatCancel(u"\x5C71", u"\x5DDD", 1)) << "both areas or neither";
    return there;
  }
  uint8_t learn[qiro::kUserAreaSize];
};

}  // namespace qiro_test
