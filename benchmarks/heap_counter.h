// The heap in use and the allocations made, as the allocator counts them,
// for the benchmarks that report heap per device, allocations per run and
// heap growth over a soak. Under AddressSanitizer or ThreadSanitizer the
// sanitizer's allocator serves every malloc and new of the process and keeps
// the count of live bytes itself (allocations are not counted there).
// Elsewhere the program that links heap_counter.cpp replaces the global
// operator new and delete with a set that counts what every C++ allocation
// of the process requests (the device's strings and maps, the JSON
// library's values), and the C library's malloc statistics add what is
// allocated with malloc directly.
#pragma once

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GTH_SANITIZER_HEAP 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define GTH_SANITIZER_HEAP 1
#endif
#endif

namespace heap_counter {

struct Heap {
  long long live_bytes = 0;       // requested and not yet released
  long long allocations = 0;      // operator new calls so far
  long long allocated_bytes = 0;  // bytes requested so far
  long long c_heap = 0;  // the C library's malloc statistics, where they hold
};

#ifdef GTH_SANITIZER_HEAP
inline constexpr const char* kCountedBy = "sanitizer allocator";
inline constexpr bool kCountsAllocations = false;
inline constexpr bool kHasCStatistics = false;
#else
inline constexpr const char* kCountedBy = "operator new and delete";
inline constexpr bool kCountsAllocations = true;
inline constexpr bool kHasCStatistics = true;
#endif

Heap InUse();

}  // namespace heap_counter
