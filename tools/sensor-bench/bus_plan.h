// Which devices of a run share a line. Entries naming the same serial port
// (by any of its names), the same serial server, or the same emulated bus
// "emulated:NAME" share one bus; an entry with "port": "emulated" has an
// emulated sensor on a line of its own, and a simulated sensor without a
// port needs no line at all.
#pragma once

#include <string>
#include <vector>

#include "tools/sensor-bench/bench_device.h"

namespace bench {

struct BusPlan {
  enum class Kind { kNone, kPort, kEmulated };
  Kind kind = Kind::kNone;
  std::string name;  // the port as the config names it, or "emulated:NAME"
  std::vector<BenchDevice*> devices;
};

// Groups the initialised devices by line, in the order of their first
// entries. Throws UsageError naming two entries of one bus whose line
// settings (baud, parity, stop bits) differ, or an entry whose link holds a
// key the host does not know. Devices with no port that are
// not simulated are left out and named in `unplaced`.
std::vector<BusPlan> PlanBuses(const std::vector<BenchDevice*>& devices,
                               std::vector<BenchDevice*>& unplaced);

}  // namespace bench
