// `sensor-bench check` across entries: what is wrong with the lines the
// config's devices share, before a run finds it. Devices on one line whose
// line settings differ, two devices at one slave address on a line, and a
// baud rate the serial port cannot set, and a line whose devices' rounds
// take most of their interval on the wire, or more.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

// Warnings by data id, in config order; `interval_s` is the run's interval
// between the polls of one device (check judges the default one).
std::vector<std::pair<unsigned int, std::string>> CheckLines(
    const BenchConfig& config, double interval_s = 1.0);

// What a line's devices need of each interval on the wire, when it is
// half of it or more: "30 sensors at 9600 baud need 750 ms of each 1,000
// ms", or "52 sensors at 9600 baud need 1.3 s: rounds will slip"; else
// empty. `versions` holds each device's sensor version.
std::string LineLoad(const std::vector<int>& versions,
                     const standin::LinkSettings& link, double interval_s);

}  // namespace bench
