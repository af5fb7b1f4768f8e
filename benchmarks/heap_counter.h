// The heap in use, as the allocator counts it. Under AddressSanitizer or
// ThreadSanitizer the sanitizer's allocator serves every malloc and new of
// the process and keeps the count itself. Elsewhere the program that links
// heap_counter.cpp replaces the global operator new and delete with a pair
// that counts live bytes, which sees every C++ allocation of the process (the
// device's strings and maps, the JSON library's values), and the C library's
// malloc statistics add what is allocated with malloc directly.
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
  long counted = 0;  // live bytes, counted by the allocator
  long c_heap = 0;   // the C library's malloc statistics, where they hold
};

#ifdef GTH_SANITIZER_HEAP
inline constexpr const char* kCountedBy = "sanitizer allocator";
inline constexpr bool kHasCStatistics = false;
#else
inline constexpr const char* kCountedBy = "operator new and delete";
inline constexpr bool kHasCStatistics = true;
#endif

Heap InUse();

}  // namespace heap_counter
