// What every fuzz target shares: a private directory for the input file, a
// local file I/O manager, the shipped configuration for the converters, and
// the walks over a dictionary's listing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "nsio.h"
#include "port/qiro_profile.h"

struct CMCNF_CONF;

QIRO_ENGINE_NAMESPACE_BEGIN
class CDicFile;
struct tagTANGO;
QIRO_ENGINE_NAMESPACE_END

namespace fuzz {

// The process's scratch directory (removed at exit) and a path inside it.
std::string Path(const std::string& name);
// Writes the input to Path(name) and returns that path.
std::string WriteInput(const std::string& name, const uint8_t* data, size_t size);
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

}  // namespace fuzz
