// `sensor-bench check CONFIG`: warns about settings the plug-in reads in a
// way that may surprise and about the lines the devices share, calls
// InitSetting on each device, and states every line's budget of the
// interval run will poll at, failing a line whose rounds cannot fit it.
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "tools/command_line.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/check/line_check.h"
#include "tools/sensor-bench/check/settings_check.h"
#include "tools/sensor-bench/commands/command.h"
#include "tools/sensor-bench/run/run_loop.h"
#include "tools/sensor-bench/session/session.h"
#include "tools/sensor-bench/shared/bench_config.h"
#include "tools/sensor-bench/shared/first_few.h"
#include "tools/sensor-bench/shared/terminal_text.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

using command_line::Real;
using command_line::WithDefault;

int Check(const BenchConfig& config,
          std::vector<std::unique_ptr<BenchDevice>>& devices,
          const CheckOptions& options, double interval, FILE* report) {
  int warnings = 0;
  int failures = 0;
  int unsettled = 0;
  for (const DeviceEntry& entry : config.devices) {
    if (!entry.unsettled) continue;
    std::fprintf(report, "dev %u: unsettled: %s fit its answers%s%s\n",
                 entry.data_id, CandidatesText(*entry.unsettled).c_str(),
                 entry.unsettled->settle.empty() ? "" : "; settle it with: ",
                 ForTerminal(entry.unsettled->settle).c_str());
    ++unsettled;
  }
  const LineFindings lines = CheckLines(config, interval);
  for (const auto& [dev, warning] : lines.warnings) {
    std::fprintf(report, "dev %u: warning: %s\n", dev,
                 ForTerminal(warning).c_str());
    ++warnings;
  }
  std::vector<BenchDevice*> initialised;
  // One line for each warning, by the devices that have it: ten thousand
  // entries alike are one warning.
  std::vector<std::pair<std::string, std::vector<unsigned int>>> alike;
  std::map<std::string, size_t> index_of;
  for (auto& device : devices) {
    for (const std::string& warning : CheckEntry(device->entry(), options)) {
      const auto [at, added] = index_of.emplace(warning, alike.size());
      if (added) alike.push_back({warning, {}});
      alike[at->second].second.push_back(device->id());
    }
    if (device->Initialise()) {
      initialised.push_back(device.get());
    } else {
      ++failures;
    }
  }
  for (const auto& [warning, devs] : alike) {
    std::fprintf(report, "dev %u: warning: %s%s\n", devs.front(),
                 ForTerminal(warning).c_str(), AlsoDevices(devs, 1).c_str());
    ++warnings;
  }
  // Every line's budget, and what cannot fit its interval.
  int failed_lines = 0;
  for (const auto& [dev, budget] : lines.budgets) {
    std::fprintf(report, "%s\n", ForTerminal(BudgetText(budget)).c_str());
    const std::string verdict = VerdictText(budget);
    if (VerdictOf(budget) == BudgetVerdict::kSlips) {
      std::fprintf(report, "check: %s\n", ForTerminal(verdict).c_str());
      ++failed_lines;
    } else if (!verdict.empty()) {
      std::fprintf(report, "dev %u: warning: %s\n", dev,
                   ForTerminal(verdict).c_str());
      ++warnings;
    }
  }
  for (const std::string& failure : lines.failures) {
    std::fprintf(report, "check: %s\n", ForTerminal(failure).c_str());
    ++failed_lines;
  }
  // The lines as run plans them: what run refuses, check fails.
  bool refused = false;
  try {
    std::vector<BenchDevice*> unplaced;
    PlanBuses(initialised, unplaced);
  } catch (const UsageError& e) {
    std::fprintf(report, "check: run refuses this config: %s\n",
                 ForTerminal(e.what()).c_str());
    refused = true;
  }
  std::fprintf(report, "check: %d warning(s), %d device(s) fail InitSetting",
               warnings, failures);
  if (unsettled > 0) std::fprintf(report, ", %d unsettled", unsettled);
  if (failed_lines > 0) {
    std::fprintf(report, ", %d line(s) fail", failed_lines);
  }
  std::fprintf(report, "\n");
  return failures > 0 || refused || unsettled > 0 || failed_lines > 0
             ? kExitDeviceFailed
             : 0;
}

class CheckSubcommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* check = app.add_subcommand(
        "check", "judge the settings and every line's budget");
    check->add_option("config", config_, "the bench config")->required();
    WithDefault(check->add_option("--interval", interval_,
                                  "seconds between polls, as run will poll"))
        ->check(Real(0.0, kLongestInterval));
    WithDefault(check->add_flag("--verbose", check_.verbose,
                                "name every rule-file candidate tried"),
                "off");
    return check;
  }

  int Execute(const AppOptions& app,
              const volatile std::sig_atomic_t& /*stop*/) override {
    config_ = Absolute(config_);
    const BenchConfig config = LoadConfig(config_);
    Session session(app, config, std::filesystem::path(config_).parent_path(),
                    "");
    return session.Finish(
        Check(config, session.devices(), check_, interval_, session.report()));
  }

 private:
  std::string config_;
  CheckOptions check_;
  // The interval the lines are judged against: the run's, by default.
  double interval_ = RunOptions{}.interval;
};

}  // namespace

std::unique_ptr<Command> CheckCommand() {
  return std::make_unique<CheckSubcommand>();
}

}  // namespace bench
