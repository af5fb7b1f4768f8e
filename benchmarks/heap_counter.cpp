#include "benchmarks/heap_counter.h"

#include <cstddef>

#ifdef GTH_SANITIZER_HEAP

// The sanitizer runtimes' allocator statistics
// (sanitizer/allocator_interface.h, which GCC does not install).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();

heap_counter::Heap heap_counter::InUse() {
  return {static_cast<long long>(__sanitizer_get_current_allocated_bytes()), 0,
          0, 0};
}

#else

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

// Every block carries its requested size in a header in front of it, so that
// a delete without a size, or of any form, gives back exactly what its new
// counted.
namespace {

// One set of counts per thread, or as good as: the soak's threads each add
// to a cache line of their own, and the totals are the sums.
struct alignas(64) Stripe {
  std::atomic<long long> live_bytes{0};
  std::atomic<long long> allocations{0};
  std::atomic<long long> allocated_bytes{0};
};
constexpr unsigned kStripes = 16;
Stripe stripes[kStripes];
std::atomic<unsigned> threads_seen{0};

Stripe& ThisThreadsStripe() {
  thread_local Stripe& stripe =
      stripes[threads_seen.fetch_add(1, std::memory_order_relaxed) % kStripes];
  return stripe;
}

// Room for the size in front of a block, keeping malloc's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// A block aligned to `alignment` (at least kHeader), its size stored in the
// word in front of it; nullptr when there is no memory.
void* Allocate(std::size_t size, std::size_t alignment) {
  const std::size_t front = alignment < kHeader ? kHeader : alignment;
  void* base = nullptr;
  if (front == kHeader) {
    base = std::malloc(front + size);
  } else if (posix_memalign(&base, front, front + size) != 0) {
    base = nullptr;
  }
  if (base == nullptr) return nullptr;
  auto* block = static_cast<unsigned char*>(base) + front;
  reinterpret_cast<std::size_t*>(block)[-1] = size;
  Stripe& stripe = ThisThreadsStripe();
  const auto bytes = static_cast<long long>(size);
  stripe.live_bytes.fetch_add(bytes, std::memory_order_relaxed);
  stripe.allocations.fetch_add(1, std::memory_order_relaxed);
  stripe.allocated_bytes.fetch_add(bytes, std::memory_order_relaxed);
  return block;
}

void Release(void* block, std::size_t alignment) {
  if (block == nullptr) return;
  const std::size_t front = alignment < kHeader ? kHeader : alignment;
  ThisThreadsStripe().live_bytes.fetch_sub(
      static_cast<long long>(static_cast<std::size_t*>(block)[-1]),
      std::memory_order_relaxed);
  std::free(static_cast<unsigned char*>(block) - front);
}

void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* block = Allocate(size, alignment)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

heap_counter::Heap heap_counter::InUse() {
  Heap heap;
  for (const Stripe& stripe : stripes) {
    heap.live_bytes += stripe.live_bytes.load(std::memory_order_relaxed);
    heap.allocations += stripe.allocations.load(std::memory_order_relaxed);
    heap.allocated_bytes +=
        stripe.allocated_bytes.load(std::memory_order_relaxed);
  }
  const struct mallinfo2 info = mallinfo2();
  heap.c_heap = static_cast<long long>(info.uordblks) +
                static_cast<long long>(info.hblkhd);
  return heap;
}

void* operator new(std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
  return Allocate(size, kPlain);
}
void* operator new(std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment) {
  return AllocateOrThrow(size, static_cast<std::size_t>(alignment));
}
void* operator new(std::size_t size, std::align_val_t alignment,
                   const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}
void* operator new[](std::size_t size, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  return Allocate(size, static_cast<std::size_t>(alignment));
}

void operator delete(void* block) noexcept { Release(block, kPlain); }
void operator delete[](void* block) noexcept { Release(block, kPlain); }
void operator delete(void* block, std::size_t) noexcept {
  Release(block, kPlain);
}
void operator delete[](void* block, std::size_t) noexcept {
  Release(block, kPlain);
}
void operator delete(void* block, const std::nothrow_t&) noexcept {
  Release(block, kPlain);
}
void operator delete[](void* block, const std::nothrow_t&) noexcept {
  Release(block, kPlain);
}
void operator delete(void* block, std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::size_t,
                     std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::size_t,
                       std::align_val_t alignment) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete(void* block, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment,
                       const std::nothrow_t&) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}

#endif
