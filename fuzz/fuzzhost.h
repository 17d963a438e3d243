// What every fuzz target shares: a private directory for the input file, a
// local file I/O manager, the shipped configuration for the converters, and
// the walks over a dictionary's listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "nsio.h"
#include "port/qiro_profile.h"

struct CMCNF_CONF;

QIRO_ENGINE_NAMESPACE_BEGIN
class CDicFile;
class CDicSet;
struct tagTANGO;
QIRO_ENGINE_NAMESPACE_END

namespace fuzz {

// The process's scratch directory (removed at exit) and a path inside it.
std::string Path(const std::string& name);
// Writes the input to Path(name) and returns that path.
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);
// Writes an input that holds two files, as the set targets take it (a
// big-endian 32-bit length, that many bytes of the first file, the second in
// the rest, the length cut to what there is) to Path(first) and Path(second);
// false when the input is too short for the length.
bool WriteInputPair(const uint8_t* data, size_t size, const std::string& first, const std::string& second,
                    std::string& firstPath, std::string& secondPath);
// The whole file at path.
std::string ReadAll(const std::string& path);
// A manager for local files, bound once.
NSIO_MNG* Manager();
// Points QIROCONFDIR and HOME into the scratch directory, puts the shipped
// configuration there and reads it once (the converters' code areas). The
// configuration stays for the process.
CMCNF_CONF* StartConfiguration();

// Walks the listing of d (forward or backward, the plain or the learnt-word
// form) and hands each delivered word to visit; at most `bound` calls.
void Walk(qiro::CDicFile& d, bool backward, bool learnt, unsigned bound,
          const std::function<void(const qiro::tagTANGO&)>& visit);

// Reports what a target found (and in which walk) and aborts.
[[noreturn]] void Finding(const char* what, const std::string& walk);

// The checks of one walk over a set's listing, step by step: readings strictly
// in the walk's direction, no word (reading, written form, part of speech)
// handed out twice, and no open member's listing position falling back.
class SetWalkCheck {
 public:
  SetWalkCheck(std::string walk, bool backward);
  // After every step of the walk, where the members' listings now stand.
  void Step(qiro::CDicSet& set);
  // A word the step handed out.
  void Delivered(const qiro::tagTANGO& t);

 private:
  std::string walk_;
  bool backward_;
  bool started_ = false;
  std::string last_;
  std::vector<std::string> position_;
  std::set<std::tuple<std::string, std::u16string, uint32_t>> handed_;
};

}  // namespace fuzz
