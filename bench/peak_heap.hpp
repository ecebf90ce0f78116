#pragma once
// Counts every allocation of the program that includes this (one translation unit per program: it
// defines operator new and delete), so that a benchmark can report the peak heap a piece of code adds.
// A size header goes in front of each block. Memory that C libraries take with malloc is not counted.
#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace peakheap {
inline std::atomic<size_t> live_bytes{0}, peak_bytes{0};

inline void note_alloc(size_t n) {
  size_t now = live_bytes.fetch_add(n) + n;
  size_t peak = peak_bytes.load();
  while (now > peak && !peak_bytes.compare_exchange_weak(peak, now)) {
  }
}

// The peak heap added since the scope began, over what was live then.
class Scope {
 public:
  Scope() : base_(live_bytes.load()) { peak_bytes.store(base_); }
  size_t peak_added() const { return peak_bytes.load() - base_; }

 private:
  size_t base_;
};
}  // namespace peakheap

void* operator new(size_t n) {
  auto* p = static_cast<size_t*>(std::malloc(n + sizeof(std::max_align_t)));
  if (!p) throw std::bad_alloc();
  *p = n;
  peakheap::note_alloc(n);
  return reinterpret_cast<char*>(p) + sizeof(std::max_align_t);
}
void operator delete(void* p) noexcept {
  if (!p) return;
  auto* base = reinterpret_cast<size_t*>(static_cast<char*>(p) - sizeof(std::max_align_t));
  peakheap::live_bytes.fetch_sub(*base);
  std::free(base);
}
void operator delete(void* p, size_t) noexcept { operator delete(p); }
