// The config entry of a sensor a scan found: its port and line settings as
// it answered, an answer timeout fitted to how fast it answered, the
// reporting mode, its version once settled (else what is unsettled and the
// scan that settles it), and what the scan found for the acceptance record.
#pragma once

#include <string>
#include <vector>

#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/scan/scan.h"
#include "tools/sensor-bench/scan/scan_identify.h"
#include "tools/sensor-bench/scan/scan_settle.h"
#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

// A slave a scan found, and what it answered.
struct FoundSensor {
  int slave = 0;
  standin::LinkSettings link;  // the first setting it answered at
  std::vector<scan_identify::Candidate> candidates;
  scan_identify::AnsweredRegisters answered;
  // The slowest of its answers, from its request written to the answer
  // complete, in milliseconds.
  double slowest_ms = 0;
};

// The answer timeout an entry gets: kTimeoutSlowestTimes its slowest answer
// and kTimeoutMarginMs, rounded up to kTimeoutStepMs, and never under
// kTimeoutFloorMs, the scan's own probe timeout by default, within which
// every answer it saw came. Twice the slowest leaves room for a sensor that
// answers slower when it is busy measuring, the margin for a loaded bench.
inline constexpr int kTimeoutFloorMs = 100;
inline constexpr int kTimeoutSlowestTimes = 2;
inline constexpr int kTimeoutMarginMs = 20;
inline constexpr int kTimeoutStepMs = 10;
int FittedTimeoutMs(double slowest_ms);

// The scan command line that settles an unsettled sensor: its port, its
// slave, its line setting, the reference with the placeholders T and H, and
// the config to write (the placeholder FILE when the scan wrote none).
std::string SettleCommand(const ScanOptions& options, const FoundSensor& found);

// The entry of `found` as `verdict` settles it; `scanned` is the local time
// of the scan.
DeviceEntry ScannedEntry(const ScanOptions& options, const FoundSensor& found,
                         const scan_settle::Verdict& verdict,
                         const std::string& scanned);

}  // namespace bench
