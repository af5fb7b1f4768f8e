// The instruction-count driver: every case of benchmarks/perf_cases.h (fewer
// growth points and fewer devices polled in turn than the timing benchmark)
// runs a fixed number of times between two count markers, under a null
// host: first the host's rounds, then the floor's and the other cases. It
// prints one line per case,
//
//   case NAME RUNS
//
// in the order the cases are counted; the counter (callgrind or the qemu
// plug-in) gives the instructions of each, and check_counts.sh divides them
// by RUNS. A case whose runs did not do their work (a round that did not
// complete) is reported on standard error and fails the driver.
//
//   count_driver [PREFIX]   only the cases whose name starts with PREFIX
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "benchmarks/counts/count_markers.h"
#include "benchmarks/perf_cases.h"
#include "tests/support/scratch_site_folder.h"

namespace {

// Runs per case: rounds and queries repeat on one device; creation and
// InitSetting take a fresh device each.
constexpr long kRepeatedRuns = 50;
constexpr long kFreshRuns = 10;

// The devices of the `many/` cases: enough that every run is another
// device's round, few enough that setting them up stays quick under
// callgrind and qemu. What many more devices cost beyond this (the caches)
// is the timing benchmark's to show; instructions do not see it.
constexpr int kManyDevices = 25;

const std::vector<int> kRuleRows = {1, 1000};
const std::vector<int> kThresholdEntries = {1, 100};

std::vector<perf::Case> EveryCase() {
  std::vector<perf::Case> cases = perf::HostRoundCases(kManyDevices);
  for (perf::Case& c : perf::RoundCases(perf::HostKind::kNull)) {
    cases.push_back(std::move(c));
  }
  cases.push_back(perf::StandardOutputRoundCase());
  for (perf::Case& c : perf::OperationCases()) cases.push_back(std::move(c));
  for (perf::Case& c : perf::GrowthCases(kRuleRows, kThresholdEntries)) {
    cases.push_back(std::move(c));
  }
  return cases;
}

}  // namespace

int main(int argc, char** argv) {
  // As a host whose standard output is a log file: fully buffered.
  std::setvbuf(stdout, nullptr, _IOFBF, BUFSIZ);
  const std::string prefix = argc > 1 ? argv[1] : "";
  scratch::EnterSiteFolder();
  perf::WriteRuleFiles(kRuleRows);

  int failed = 0;
  for (const perf::Case& c : EveryCase()) {
    if (c.name.compare(0, prefix.size(), prefix) != 0) continue;
    const long runs = c.fresh_each_run ? kFreshRuns : kRepeatedRuns;
    std::printf("case %s %ld\n", c.name.c_str(), runs);
    std::fflush(stdout);
    std::string problem;
    {
      std::optional<perf::StandardOutputToNull> to_null;
      if (c.standard_output) to_null.emplace();
      const std::unique_ptr<perf::Workload> workload = c.make();
      workload->Prepare(runs);
      counts::Begin();
      for (long i = 0; i < runs; ++i) workload->Run();
      counts::End(c.name.c_str());
      problem = workload->Check();
    }
    if (!problem.empty()) {
      std::fprintf(stderr, "%s: %s\n", c.name.c_str(), problem.c_str());
      ++failed;
    }
  }
  return failed == 0 ? 0 : 1;
}
