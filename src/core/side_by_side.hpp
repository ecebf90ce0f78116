#pragma once
// Runs work(0) .. work(count - 1) at once, each on a thread of its own (work(0) on the calling one), and
// returns when all have ended. Threads already started are joined also when a later one cannot start.
#include <cstddef>
#include <thread>
#include <vector>

namespace core {

template <class Work>
void side_by_side(size_t count, Work work) {
  std::vector<std::jthread> workers;
  for (size_t i = 1; i < count; ++i) workers.emplace_back(work, i);
  if (count > 0) work(0);
}

}  // namespace core
