// What a run prints at its end: a line per device (what it published and
// what failed), a line per bus (its transactions and busy time), and what
// the run cost.
#pragma once

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tools/sensor-bench/bus/bus.h"
#include "tools/sensor-bench/output/summary.h"

namespace bench {

// The wall and CPU time at the first poll (the emulated sensors' thread's
// apart), to measure the polling by.
struct RunCost {
  Clock::time_point start;
  std::chrono::microseconds cpu_at_start;
  std::chrono::nanoseconds emulators_at_start{};
};
RunCost StartRunCost(const BusEnv& env);

struct RunOutcome {
  const std::vector<BenchDevice*>& devices;
  const std::map<const BenchDevice*, const Bus*>& bus_of;
  const std::vector<std::unique_ptr<Bus>>& buses;
  const SummaryCounts& counts;
};

// " (10.3 % of a core)": the CPU time's share of the run's wall time, for a
// run that took time (a tenth of a second or more); empty for a shorter one.
std::string CoreShareText(double wall_s, double cpu_s);

// "summary", a line per device that was polled; with `lines`, a line per
// bus and the run's cost too (a single read has no use for them).
void PrintRunSummary(const RunOutcome& run, const RunCost& cost,
                     const BusEnv& env, bool lines, FILE* report);

}  // namespace bench
