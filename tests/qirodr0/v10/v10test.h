// The version-10 reader as a host drives it through CallDicOld13: a session
// that opens a file or a group and lists a range, and small helpers.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "hostmodule.h"
#include "nsio.h"
#include "qirodr0.h"
#include "v10gen.h"
#include "tempdir.h"
#include "testhost.h"

namespace {

using Call = decltype(&CallDicOld13);

Call Entry() {
  static const Call call = qiro::test::HostModule("server/qirodr0/qirodr0.so").Sym<Call>("CallDicOld13");
  return call;
}

std::string Write(const qiro_test::TempDir& dir, const std::string& name,
                  const std::vector<uint8_t>& bytes) {
  return dir.Put(name, bytes);
}

// One word as the listing hands it out.
using Got = std::tuple<std::string, std::u16string, uint32_t, uint32_t>;

// A session: init, open by path, listing, close.
struct Session {
  NSIO_MNG mng;
  tagUTPOLD13 p{};
  v10::tagDICSET set{};
  v10::tagTANGO tango{};
  v10::tagSEARCH search{};
  char yomi[40] = {}, start[40] = {}, end[40] = {};
  char16_t hyoki[70] = {};
  uint8_t filter[41];
  std::string path;
  // Answers of status 1 (a reading with nothing to list) in the last List.
  int blanks = 0;
  // Calls made through Call, for the bound a walk must end within.
  int calls = 0;

  explicit Session(const std::string& file) : path(file) {
    std::memset(filter, 1, sizeof filter);
    tango = {yomi, reinterpret_cast<uint16_t*>(hyoki), 0, 0};
    // The walk's current reading is the word's reading buffer.
    search = {start, end, yomi};
  }
  // The entry called: the loaded module's unless set.
  decltype(&CallDicOld13) entry = nullptr;

  ~Session() { Call(2); }
  int Call(uint32_t cmd) {
    ++calls;
    return (entry ? entry : Entry())(cmd, &p, &mng, 0);
  }
  bool Open(uint32_t kind = 10) {
    set = {0, 0xFFFFFFFFu, path.data(), nullptr};
    p = {};
    p.dicSet = &set;
    p.flags = kind;
    return Call(0) == 1 && Call(1) == 1;
  }
  // Opens a group through a file set.
  bool OpenSet(v10::tagDICFILESET* fs, uint32_t setNo = 7) {
    set = {0, setNo, nullptr, fs};
    p = {};
    p.dicSet = &set;
    p.flags = 10;
    return Call(0) == 1 && Call(1) == 1;
  }
  // The whole range from..to with the word-kind mask; false on a failed call.
  // After a word the next call is mode afterWord: 2 (the same reading) for a
  // version-10 file, 1 for an older kind, whose walk goes on across readings.
  bool List(std::vector<Got>* out, const std::string& from = "!", const std::string& to = "\xFC",
            uint32_t kinds = 7, uint32_t afterWord = 2) {
    std::strcpy(start, from.c_str());
    std::strcpy(end, to.c_str());
    std::strcpy(yomi, from.c_str());
    uint32_t mode = 0;
    blanks = 0;
    for (int i = 0; i < 10000; ++i) {
      p.tango = &tango;
      p.p40 = &search;
      p.p44 = filter;
      p.p48 = nullptr;
      p.flags = kinds | 0x40;
      p.mode = mode;
      if (Call(3) != 1) return false;
      int st = int(p.status);
      if (st == -1) return p.progress == 100;
      if (st == 0) out->emplace_back(yomi, std::u16string(hyoki), tango.hinsi, tango.kind);
      blanks += st == 1;
      mode = st == 0 ? afterWord : 1;
    }
    return false;
  }
};

v10gen::Word W(std::u16string form, uint8_t main = 17, uint8_t flagA = 0x80, uint8_t sub = 0) {
  v10gen::Word w;
  w.form = std::move(form);
  w.main = main;
  w.flagA = flagA;
  w.sub = sub;
  return w;
}

}  // namespace
