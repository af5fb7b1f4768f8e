// `sensor-bench report INPUT -o FILE`: a commissioning report, one HTML page
// drawn from a run's trace, or from a capture replayed through the plug-in
// (the same trace lines the run wrote).
#pragma once

#include <cstdio>
#include <string>

#include "tools/sensor-bench/report/page.h"

namespace bench {

struct ReportOptions {
  std::string input;
  std::string output;
  // The run's config: needed for a capture, shown for a trace that records
  // none.
  std::string config;
  std::string dygraphs = report::kDygraphsScript;  // its .css beside it
  // Replaying a capture: the plug-in and the site folder (default: the
  // config's folder).
  std::string plugin;
  std::string site;
  std::string version;  // shown on the page
};

// Writes the page and a line saying what it holds to `said`. Returns the
// exit code: 0, or 1 when the devices of a capture's replay did not send
// what it holds (the page is still written). Throws UsageError for a
// malformed input line or a capture without --config, std::runtime_error
// for a file that cannot be read or written.
int Report(const ReportOptions& options, FILE* said);

}  // namespace bench
