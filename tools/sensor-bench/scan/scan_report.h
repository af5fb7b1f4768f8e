// What scan prints of each sensor it finds: the versions whose registers
// fit, with their readings; how they were settled, with each deviation from
// the reference; and its config entry, or why it was not added.
#pragma once

#include <cstdio>
#include <vector>

#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/scan/scan_config_file.h"
#include "tools/sensor-bench/scan/scan_identify.h"
#include "tools/sensor-bench/scan/scan_settle.h"
#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

// "slave 3 at 9600 baud, parity N:" and a line per candidate.
void PrintCandidates(FILE* report, const standin::LinkSettings& link, int slave,
                     const std::vector<scan_identify::Candidate>& candidates);

void PrintVerdict(FILE* report, const scan_settle::Verdict& verdict);

// The entry as it is written, or that the slave's settled entry is there.
void PrintPlaced(FILE* report, const ScannedConfig& config,
                 const ScannedConfig::Placed& placed, const DeviceEntry& entry);

}  // namespace bench
