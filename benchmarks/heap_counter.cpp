#include "benchmarks/heap_counter.h"

#include <cstddef>

#ifdef GTH_SANITIZER_HEAP

// The sanitizer runtimes' allocator statistics
// (sanitizer/allocator_interface.h, which GCC does not install).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

heap_counter::Heap heap_counter::InUse() {
  return {static_cast<long>(__sanitizer_get_current_allocated_bytes()), 0};
}

#else

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// One count per thread, or as good as: the soak's threads each add to and
// take from a cache line of their own, and the heap in use is the sum.
struct alignas(64) Stripe {
  std::atomic<long> bytes{0};
};
constexpr unsigned kStripes = 16;
Stripe stripes[kStripes];
std::atomic<unsigned> threads_seen{0};

std::atomic<long>& ThisThreadsCount() {
  thread_local std::atomic<long>& count =
      stripes[threads_seen.fetch_add(1, std::memory_order_relaxed) % kStripes]
          .bytes;
  return count;
}

}  // namespace

// The usable size of the block, the same at allocation and release: the
// count is exact whichever form of delete the caller uses. The array and
// nothrow forms of the standard library call these.
void* operator new(std::size_t size) {
  void* block = std::malloc(size == 0 ? 1 : size);
  if (block == nullptr) throw std::bad_alloc();
  ThisThreadsCount().fetch_add(static_cast<long>(malloc_usable_size(block)),
                               std::memory_order_relaxed);
  return block;
}

void operator delete(void* block) noexcept {
  if (block == nullptr) return;
  ThisThreadsCount().fetch_sub(static_cast<long>(malloc_usable_size(block)),
                               std::memory_order_relaxed);
  std::free(block);
}

void operator delete(void* block, std::size_t) noexcept {
  ::operator delete(block);
}

heap_counter::Heap heap_counter::InUse() {
  long counted = 0;
  for (const Stripe& stripe : stripes) {
    counted += stripe.bytes.load(std::memory_order_relaxed);
  }
  const struct mallinfo2 info = mallinfo2();
  return {counted, static_cast<long>(info.uordblks + info.hblkhd)};
}

#endif
