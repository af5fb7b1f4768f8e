// `sensor-bench check`: reads each entry's settings as the plug-in will and
// warns where the lenient reading will surprise.
#pragma once

#include <string>
#include <vector>

#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

struct CheckOptions {
  bool verbose = false;  // name every rule-file candidate tried
};

// The warnings for one entry, read in the site folder (the working
// directory, where the rule files are looked up).
std::vector<std::string> CheckEntry(const DeviceEntry& entry,
                                    const CheckOptions& options = {});

}  // namespace bench
