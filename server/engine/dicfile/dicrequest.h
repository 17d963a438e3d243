// One request of a host (one call into a module): within it each dictionary
// file is checked for changes on disk once, however many steps, set members or
// readings the request goes through. Outside every request each open of a
// file checks it. A check stays good only while no dictionary file of this
// process changed since (the block cache's generation), so that an edit made
// by another object of this process inside the request is still seen.
#pragma once
#include <cstdint>

#include "port/qiro_profile.h"

QIRO_ENGINE_NAMESPACE_BEGIN

class CDicRequest {
 public:
  // Starts the calling thread's request, or nests into the one running.
  CDicRequest();
  ~CDicRequest();
  CDicRequest(const CDicRequest&) = delete;
  CDicRequest& operator=(const CDicRequest&) = delete;

  // The running request of the calling thread; 0 outside every request.
  static uint64_t Current();
};

// The check of one file within the requests.
class CRequestCheck {
 public:
  // Whether the file was checked in the running request with nothing changed since.
  bool Holds() const;
  // The file was found as its tables were read, just now.
  void Checked();
  void Forget() { m_request = 0; }

 private:
  uint64_t m_request = 0;
  uint64_t m_generation = 0;
};

QIRO_ENGINE_NAMESPACE_END
