// Counts the heap that operator new hands out in this process: the program's
// replacement of the global operator new and delete (allocation_counter.cpp), for
// the benchmarks that report heap per device and allocations per run. Only
// what goes through operator new is seen (the C++ code of the plug-in, the
// stand-in host, JsonCpp, Boost), not the C library's own malloc calls.
#pragma once

namespace allocation_counter {

struct Totals {
  long long live_bytes = 0;       // requested and not yet deleted
  long long allocations = 0;      // operator new calls so far
  long long allocated_bytes = 0;  // bytes requested so far
};

Totals Now();

}  // namespace allocation_counter
