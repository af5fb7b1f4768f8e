// `sensor-bench replay`: drives the devices from a script of events, one
// JSON object per line, instead of from ports, to reproduce a field capture.
#pragma once

#include <istream>
#include <map>

#include "tools/sensor-bench/session/bench_device.h"

namespace bench {

// Runs the script. A malformed line stops it with a UsageError naming the
// line. Errors the device throws are traced and the script goes on.
void Replay(std::istream& script,
            std::map<unsigned int, BenchDevice*>& devices);

}  // namespace bench
