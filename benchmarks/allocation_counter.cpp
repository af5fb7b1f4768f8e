// The replaced global operator new and delete behind allocation_counter.h. Every
// block carries its requested size in a header in front of it, so that a
// delete without a size gives back exactly what its new counted.
#include "benchmarks/allocation_counter.h"

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <new>

namespace {

// These totals are shared by every thread that allocates. They are constant-initialized, so
// allocations made by other static initializers before main are counted too. Only live_bytes ever
// goes down.
std::atomic<long long> live_bytes{0};
std::atomic<long long> allocations{0};
std::atomic<long long> allocated_bytes{0};

// Room for the size in front of a block, keeping malloc's alignment.
constexpr std::size_t kHeader = alignof(std::max_align_t);

// Takes the requested size without the header. Relaxed order is enough because each total is
// atomic by itself and no other data is published through it.
void Count(std::size_t size) {
  live_bytes.fetch_add(static_cast<long long>(size), std::memory_order_relaxed);
  allocations.fetch_add(1, std::memory_order_relaxed);
  allocated_bytes.fetch_add(static_cast<long long>(size),
                            std::memory_order_relaxed);
}

void Uncount(std::size_t size) {
  live_bytes.fetch_sub(static_cast<long long>(size), std::memory_order_relaxed);
}

// A block aligned to `alignment` (at least kHeader), its size stored in the
// word in front of it; nullptr when there is no memory.
void* Allocate(std::size_t size, std::size_t alignment) {
  // The front is a whole alignment step, so the block stays aligned as base is. With kHeader 16,
  // an 8-byte size_t, alignment 64 and size 100, 164 bytes are requested, the block starts at base
  // + 64 and its size sits at base + 56.
  const std::size_t front = alignment < kHeader ? kHeader : alignment;
  void* base = nullptr;
  if (front == kHeader) {
    base = std::malloc(front + size);
  } else if (posix_memalign(&base, front, front + size) != 0) {
    // posix_memalign need not leave base null when it fails, so it is reset for the one check
    // below.
    base = nullptr;
  }
  // Leaving before Count keeps failed attempts out of the totals.
  if (base == nullptr) return nullptr;
  auto* block = static_cast<unsigned char*>(base) + front;
  reinterpret_cast<std::size_t*>(block)[-1] = size;
  Count(size);
  return block;
}

// The alignment must be the one the block was allocated with: front is worked out again from it,
// and another value would pass free a wrong address.
void Release(void* block, std::size_t alignment) {
  if (block == nullptr) return;
  const std::size_t front = alignment < kHeader ? kHeader : alignment;
  // The size has to be read before free, which gives up the header along with the block.
  Uncount(static_cast<std::size_t*>(block)[-1]);
  std::free(static_cast<unsigned char*>(block) - front);
}

// Each failed attempt calls the current new handler, which may release memory before the retry.
// The loop ends with a block, with bad_alloc once no handler is set, or with whatever the handler
// throws.
void* AllocateOrThrow(std::size_t size, std::size_t alignment) {
  for (;;) {
    if (void* block = Allocate(size, alignment)) return block;
    std::new_handler handler = std::get_new_handler();
    if (handler == nullptr) throw std::bad_alloc();
    handler();
  }
}

// Equal to kHeader, so the forms without an alignment take the malloc branch.
constexpr std::size_t kPlain = alignof(std::max_align_t);

}  // namespace

namespace allocation_counter {

// Three separate loads, so totals read while other threads allocate may not belong to one moment.
// After new of 100 and 40 bytes and delete of the 100, they are 40, 2 and 140.
Totals Now() {
  return {live_bytes.load(std::memory_order_relaxed),
          allocations.load(std::memory_order_relaxed),
          allocated_bytes.load(std::memory_order_relaxed)};
}

}  // namespace allocation_counter

void* operator new(std::size_t size) { return AllocateOrThrow(size, kPlain); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size, kPlain); }
// Bypasses AllocateOrThrow, so failure comes back as nullptr.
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
// The size passed in is ignored in favour of the stored one, so sized and unsized deletes subtract
// the same amount.
void operator delete(void* block, std::size_t) noexcept {
  Release(block, kPlain);
}
void operator delete[](void* block, std::size_t) noexcept {
  Release(block, kPlain);
}
// The language calls this form when a constructor throws after a nothrow new.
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
// The aligned counterpart for a throwing constructor; it needs the alignment to find the start of
// the allocation.
void operator delete(void* block, std::align_val_t alignment,
                     const std::nothrow_t&) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
void operator delete[](void* block, std::align_val_t alignment,
                       const std::nothrow_t&) noexcept {
  Release(block, static_cast<std::size_t>(alignment));
}
