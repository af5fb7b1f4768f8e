// Marks where the instructions of a case are counted. On x86-64 the driver
// runs under callgrind, started with collection off: a case zeroes the
// counters and turns collection on, then turns it off and dumps its counts
// under its name. On 32-bit ARM it runs under qemu-user with the counting
// plug-in (benchmarks/qemu/insn_count.cpp), which counts between two debug
// hints that execute as no-ops. Run without either, the markers do nothing.
#pragma once

#if defined(__arm__)

namespace counts {

inline void Begin() { asm volatile("dbg #5" ::: "memory"); }
inline void End(const char* /*name*/) { asm volatile("dbg #6" ::: "memory"); }

}  // namespace counts

#elif defined(__x86_64__)

#include <valgrind/callgrind.h>

namespace counts {

inline void Begin() {
  CALLGRIND_ZERO_STATS;
  CALLGRIND_TOGGLE_COLLECT;
}
inline void End(const char* name) {
  CALLGRIND_TOGGLE_COLLECT;
  CALLGRIND_DUMP_STATS_AT(name);
}

}  // namespace counts

#else
#error "instruction counts are made on x86-64 (callgrind) and 32-bit ARM (qemu)"
#endif
