// `sensor-bench report INPUT -o FILE`: a commissioning report, one HTML page
// drawn from a run's trace, or from a capture replayed through the plug-in
// (the same trace lines the run wrote).
#pragma once

#include <cstdio>
#include <functional>
#include <istream>
#include <optional>
#include <string>

#include <json/value.h>

#include "tools/sensor-bench/report/page.h"
#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

struct ReportOptions {
  std::string input;
  std::string output;
  // The run's config: needed for a capture, shown for a trace that records
  // none.
  std::string config;
  std::string dygraphs = report::kDygraphsScript;  // its .css beside it
  std::string version;                             // shown on the page
};

// A trace line and its time, ms since the epoch (nothing before a capture's
// first line).
using TraceLineSink =
    std::function<void(const Json::Value& line, std::optional<double> time_ms)>;
// Replays `capture` through the devices of `config`, handing `add` the trace
// lines a run of today's format wrote, dated by the capture. Clears `dated`
// when the capture records no start. Returns the exit code: 1 when the
// devices did not send what the capture holds. The report itself loads no
// plug-in: the command hands it this.
using CaptureReplay =
    std::function<int(std::istream& capture, const BenchConfig& config,
                      const TraceLineSink& add, bool& dated)>;

// Writes the page and a line saying what it holds to `said`. Returns the
// exit code: 0, or 1 when the devices of a capture's replay did not send
// what it holds (the page is still written). Throws UsageError for a
// malformed input line or a capture without --config, std::runtime_error
// for a file that cannot be read or written.
int Report(const ReportOptions& options, FILE* said,
           const CaptureReplay& replay_capture);

}  // namespace bench
