// `sensor-bench check` across entries: what is wrong with the lines the
// config's devices share, before a run finds it. Devices on one line whose
// line settings differ, two devices at one slave address on a line (on an
// emulated bus, a line run cannot make), a baud rate the serial port cannot
// set, and every line's budget of its interval.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "tools/sensor-bench/bus/line_budget.h"
#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

struct LineFindings {
  // Warnings by data id: one for each cause, by the first device it names,
  // the others after it ("(also dev 5, 6 and 9990 more)").
  std::vector<std::pair<unsigned int, std::string>> warnings;
  // Every line's budget with the data id of its first entry, in the order
  // of the lines' first entries.
  std::vector<std::pair<unsigned int, LineBudget>> budgets;
  // The lines run fails as it opens them: "run fails line emulated:room:
  // two sensors at slave address 1 (dev 1 and dev 2)", one for each
  // address.
  std::vector<std::string> failures;
};

// The lines of `config` judged against `interval_s`, the run's interval
// between the polls of one device (0: polled back to back).
LineFindings CheckLines(const BenchConfig& config, double interval_s);

}  // namespace bench
