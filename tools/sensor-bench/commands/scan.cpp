// `sensor-bench scan PORT`: which sensors answer on a line, at which line
// settings and register versions.
#include <cstdio>
#include <string>

#include "host/stand_in/link_ranges.h"
#include "tools/command_line.h"
#include "tools/line_options.h"
#include "tools/sensor-bench/scan/scan.h"
#include "tools/sensor-bench/commands/command.h"

namespace bench {

namespace {

using command_line::Parity;
using command_line::Whole;
using command_line::WithDefault;
using command_line::Within;

class ScanSubcommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* scan = app.add_subcommand(
        "scan", "find the sensors on a line and their versions");
    scan->add_option("port", scan_.port, "serial port of the line")->required();
    WithDefault(scan->add_option("--slaves", slaves_,
                                 "addresses to probe, FIRST-LAST"));
    WithDefault(
        scan->add_option("--bauds", scan_.bauds, "baud rates to try, in order"),
        "9600,19200,4800,38400,115200")
        ->delimiter(',')
        ->check(Within(standin::kBaudRange));
    WithDefault(scan->add_option("--parity", scan_.parities, "parities to try"),
                "N")
        ->delimiter(',')
        ->check(Parity());
    WithDefault(scan->add_option("--timeout-ms", scan_.timeout_ms,
                                 "answer timeout of each probe"))
        ->check(Whole(standin::kTimeoutRange.min, kLongestProbeMs));
    return scan;
  }

  int Execute(const AppOptions& /*app*/,
              const volatile std::sig_atomic_t& stop) override {
    ReadSlaveRange(slaves_, scan_);
    return Scan(scan_, stdout, stop);
  }

 private:
  ScanOptions scan_;
  std::string slaves_ = AllSlaves();
};

}  // namespace

std::unique_ptr<Command> ScanCommand() {
  return std::make_unique<ScanSubcommand>();
}

}  // namespace bench
