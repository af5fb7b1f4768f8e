// `sensor-bench read PORT --sensor-version N`: one poll of one sensor without
// a config, through the plug-in as a run polls it: the answer's registers,
// the reading the plug-in publishes from them, and how long the answer took.
#include <algorithm>
#include <filesystem>
#include <string>

#include "config/reporting_mode.h"
#include "device/acquisition/sensor_versions.h"
#include "host/stand_in/link_ranges.h"
#include "tools/command_line.h"
#include "tools/line_options.h"
#include "tools/sensor-bench/commands/command.h"
#include "tools/sensor-bench/run/run_loop.h"
#include "tools/sensor-bench/session/session.h"
#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

namespace {

using command_line::Parity;
using command_line::Whole;
using command_line::WithDefault;
using command_line::Within;

struct ReadTarget {
  std::string port;
  int version = 1;
  int slave = 1;
  int baud = 9600;
  std::string parity = "N";
  int stop_bits = 1;
  int timeout_ms = 1000;
};

// The config of that one poll: the sensor as data id 1 in reporting mode 4
// (no alarm passes), its link as given.
BenchConfig ReadConfig(const ReadTarget& target) {
  DeviceEntry entry;
  entry.data_id = 1;
  entry.port = target.port;
  entry.settings["appSetting"]["version"] = target.version;
  entry.settings["appSetting"]["b_mode"] = config::kBasicChecksMode;
  Json::Value& link = entry.settings["link"];
  link["slave"] = target.slave;
  link["baud"] = target.baud;
  link["parity"] = target.parity;
  link["stop_bits"] = target.stop_bits;
  link["timeout_ms"] = target.timeout_ms;
  BenchConfig config;
  config.devices.push_back(std::move(entry));
  return config;
}

class ReadSubcommand : public Command {
 public:
  CLI::App* Add(CLI::App& app) override {
    CLI::App* read =
        app.add_subcommand("read", "poll one sensor once, without a config");
    read->add_option("port", target_.port, "serial port of the sensor")
        ->required();
    read->add_option("--sensor-version", target_.version,
                     "sensor version (no default: required)")
        ->required()
        ->check(Whole(acquisition::kFirstVersion, acquisition::kLastVersion));
    WithDefault(read->add_option("--slave", target_.slave, "slave address"))
        ->check(Within(standin::kSlaveRange));
    WithDefault(read->add_option("--baud", target_.baud, "baud rate"))
        ->check(Within(standin::kBaudRange));
    WithDefault(read->add_option("--parity", target_.parity, "parity"))
        ->check(Parity());
    WithDefault(read->add_option("--stop-bits", target_.stop_bits, "stop bits"))
        ->check(Within(standin::kStopBitsRange));
    WithDefault(
        read->add_option("--timeout-ms", target_.timeout_ms, "answer timeout"))
        ->check(Within(standin::kTimeoutRange));
    return read;
  }

  int Execute(const AppOptions& app,
              const volatile std::sig_atomic_t& stop) override {
    const BenchConfig config = ReadConfig(target_);
    RunOptions run;
    run.rounds = 1;
    run.raw = true;
    run.timing = true;
    // One read: no bus's share of an interval, no run's cost.
    run.line_summaries = false;
    Session session(app, config, std::filesystem::current_path(), "");
    bool failed = false;
    std::vector<BenchDevice*> running = session.Initialise(failed);
    int exit_code = failed ? kExitDeviceFailed : 0;
    exit_code = std::max(exit_code, RunDevices(running, run, session.events(),
                                               session.console(), stop));
    // One read that published nothing failed.
    if (running.empty() || running[0]->published() == 0) {
      exit_code = kExitDeviceFailed;
    }
    return session.Finish(exit_code);
  }

 private:
  ReadTarget target_;
};

}  // namespace

std::unique_ptr<Command> ReadCommand() {
  return std::make_unique<ReadSubcommand>();
}

}  // namespace bench
