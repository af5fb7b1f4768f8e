// Which devices of a run share a line. Entries naming the same serial port
// (by any of its names), the same serial server, or the same emulated bus
// "emulated:NAME" share one bus; an entry with "port": "emulated" has an
// emulated sensor on a line of its own, and a simulated sensor without a
// port needs no line at all.
#pragma once

#include <string>
#include <vector>

#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/output/line_health.h"
#include "tools/sensor-bench/session/bench_device.h"

namespace bench {

struct BusPlan {
  enum class Kind { kNone, kPort, kEmulated };
  Kind kind = Kind::kNone;
  std::string name;  // the port as the config names it, or "emulated:NAME"
  std::vector<BenchDevice*> devices;
};

// One key per line: a serial device by its real path, so that a by-id link
// and the node it points to are one bus; servers and emulated buses by name.
std::string LineKey(const std::string& port);
// The first line setting in which two links differ ("baud 9600 and
// 19200"), or empty.
std::string LinkDifference(const standin::LinkSettings& a,
                           const standin::LinkSettings& b);

// Groups the initialised devices by line, in the order of their first
// entries. Throws UsageError naming two entries of one bus whose line
// settings (baud, parity, stop bits) differ, or an entry whose link holds a
// key the host does not know. Devices with no port that are
// not simulated are left out and named in `unplaced`.
std::vector<BusPlan> PlanBuses(const std::vector<BenchDevice*>& devices,
                               std::vector<BenchDevice*>& unplaced);

// How many of `plans` are emulated lines: a pseudo-terminal each.
size_t EmulatedLines(const std::vector<BusPlan>& plans);

// The lines of `plans` with their devices, for the watch of their health
// (a device without a line has none).
std::vector<LineHealth::Watched> WatchedLines(
    const std::vector<BusPlan>& plans);

}  // namespace bench
