// `sensor-bench read PORT --sensor-version N`: one poll of one sensor without a
// config, through the plug-in as a run polls it: the answer's registers,
// the reading the plug-in publishes from them, and how long the answer took.
#pragma once

#include <string>

#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

struct ReadTarget {
  std::string port;
  int version = 1;
  int slave = 1;
  int baud = 9600;
  std::string parity = "N";
  int stop_bits = 1;
  int timeout_ms = 1000;
};

// The config of that one poll: the sensor as data id 1 in reporting mode 4
// (no alarm passes), its link as given.
BenchConfig ReadConfig(const ReadTarget& target);

}  // namespace bench
