/*
 * Stamps file checks with a per-thread request number and the block cache's generation; a stamp
 * holds while both still match.
 */
#include "dicfile/dicrequest.h"

#include <atomic>

#include "dicfile/blockcache.h"

QIRO_ENGINE_NAMESPACE_BEGIN
namespace {

std::atomic<uint64_t> g_lastRequest{0};

struct ThreadRequest {
  uint64_t id = 0;
  uint32_t depth = 0;
};
thread_local ThreadRequest t_request;

}  // namespace

CDicRequest::CDicRequest() {
  // Counting from 1 keeps 0 free for no request.
  if (t_request.depth++ == 0) t_request.id = g_lastRequest.fetch_add(1, std::memory_order_relaxed) + 1;
}

CDicRequest::~CDicRequest() {
  if (--t_request.depth == 0) t_request.id = 0;
}

uint64_t CDicRequest::Current() { return t_request.id; }

bool CRequestCheck::Holds() const {
  const uint64_t request = CDicRequest::Current();
  // Without the zero test, a forgotten check (0) would match the 0 seen outside requests.
  return request != 0 && request == m_request && m_generation == CBlockCache::Instance().GetGeneration();
}

void CRequestCheck::Checked() {
  m_request = CDicRequest::Current();
  m_generation = CBlockCache::Instance().GetGeneration();
}

QIRO_ENGINE_NAMESPACE_END
