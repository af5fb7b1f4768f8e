// `sensor-bench check` across entries: what is wrong with the lines the
// config's devices share, before a run finds it. Devices on one line whose
// line settings differ, two devices at one slave address on a line, and a
// baud rate the serial port cannot set.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

// Warnings by data id, in config order.
std::vector<std::pair<unsigned int, std::string>> CheckLines(
    const BenchConfig& config);

}  // namespace bench
