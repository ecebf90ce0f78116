#include "core/quota.hpp"

#include <atomic>

#include "core/log.hpp"

namespace core {

namespace {
std::atomic<uint64_t> QUOTA_COUNTER{0};
}

uint64_t add_quota_usage(std::string_view label, uint64_t units) {
  // The total is what this addition produced, not a later re-read, so concurrent lines stay exact.
  uint64_t total = QUOTA_COUNTER.fetch_add(units) + units;
  diag("[quota] {} - {} units (total: {})", label, units, total);
  return total;
}

uint64_t quota_usage() { return QUOTA_COUNTER.load(); }

void reset_quota_counter() {
  QUOTA_COUNTER.exchange(0);
  diag("[quota] Counter reset to 0");
}

}  // namespace core
