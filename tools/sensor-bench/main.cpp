// sensor-bench: runs the plug-in against real or emulated sensors, replays
// captures, and checks settings, driving the devices exactly as the
// controller's host would.
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include <CLI/CLI.hpp>

#include "host/stand_in/plugin_library.h"
#include "tools/sensor-bench/bench_check.h"
#include "tools/sensor-bench/bench_config.h"
#include "tools/sensor-bench/bench_device.h"
#include "tools/sensor-bench/bench_read.h"
#include "tools/sensor-bench/bench_replay.h"
#include "tools/sensor-bench/bench_run.h"
#include "tools/sensor-bench/bench_scan.h"
#include "tools/sensor-bench/bus_check.h"
#include "tools/sensor-bench/plugin_path.h"
#include "tools/sensor-bench/usage_error.h"

namespace {

constexpr int kExitDeviceFailed = 1;
constexpr int kExitUsage = 2;

volatile std::sig_atomic_t g_stop = 0;

void OnStop(int) { g_stop = 1; }

namespace fs = std::filesystem;

std::string Absolute(const std::string& path) {
  return path.empty() || path == "-" ? path : fs::absolute(path).string();
}

// The report goes to the bench's standard output; what the plug-in prints
// about itself goes to the device log (by default nowhere), so the two do
// not mix.
FILE* SeparateDeviceOutput(const std::string& device_log) {
  std::fflush(stdout);
  if (device_log == "-") return stdout;
  FILE* report = ::fdopen(::dup(STDOUT_FILENO), "w");
  const int log = ::open(device_log.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (report == nullptr || log < 0) {
    throw bench::UsageError("cannot write device log " + device_log);
  }
  ::dup2(log, STDOUT_FILENO);
  ::close(log);
  return report;
}

struct Command {
  std::string config;
  std::string script;
  std::string capture;  // replay: a run's capture instead of a script
  std::string trace;
  std::string plugin = bench::DefaultPluginPath();
  std::string site;
  std::string device_log = "/dev/null";
  bench::RunOptions run;
  bench::ReadTarget read;
  bench::ScanOptions scan;
  std::string slaves = "1-247";
  bench::CheckOptions check;
};

int Check(const bench::BenchConfig& config,
          std::vector<std::unique_ptr<bench::BenchDevice>>& devices,
          const bench::CheckOptions& options, FILE* report) {
  int warnings = 0;
  int failures = 0;
  for (const auto& [dev, warning] : bench::CheckLines(config)) {
    std::fprintf(report, "dev %u: warning: %s\n", dev, warning.c_str());
    ++warnings;
  }
  for (auto& device : devices) {
    for (const std::string& warning :
         bench::CheckEntry(device->entry(), options)) {
      std::fprintf(report, "dev %u: warning: %s\n", device->id(),
                   warning.c_str());
      ++warnings;
    }
    if (!device->Initialise()) ++failures;
  }
  std::fprintf(report, "check: %d warning(s), %d device(s) fail InitSetting\n",
               warnings, failures);
  return failures > 0 ? kExitDeviceFailed : 0;
}

int Execute(const std::string& mode, Command& command) {
  if (mode == "scan") {
    bench::ReadSlaveRange(command.slaves, command.scan);
    return bench::Scan(command.scan, stdout, g_stop);
  }
  const bool one_read = mode == "read";
  const bench::BenchConfig config = one_read
                                        ? bench::ReadConfig(command.read)
                                        : bench::LoadConfig(command.config);
  if (one_read) {
    command.run.rounds = 1;
    command.run.raw = true;
    command.run.timing = true;
  }
  std::ifstream script;
  if (mode == "replay") {
    if (command.script.empty() == command.capture.empty()) {
      throw bench::UsageError("replay needs a SCRIPT or --capture FILE");
    }
    const std::string& file =
        command.capture.empty() ? command.script : command.capture;
    script.open(file);
    if (!script) throw bench::UsageError("cannot read " + file);
  }
  std::string site = command.site;
  if (site.empty()) {
    site = one_read ? fs::current_path().string()
                    : fs::path(command.config).parent_path().string();
  }
  bench::Trace trace(command.trace);
  FILE* report = SeparateDeviceOutput(command.device_log);
  std::error_code error;
  fs::current_path(site, error);
  if (error) throw bench::UsageError("cannot enter site folder " + site);

  std::unique_ptr<standin::PluginLibrary> library;
  try {
    library = std::make_unique<standin::PluginLibrary>(command.plugin);
  } catch (const std::runtime_error& e) {
    throw bench::UsageError(e.what());
  }
  int exit_code = 0;
  {
    const standin::Providers providers = library->GetProviders();
    std::vector<std::unique_ptr<bench::BenchDevice>> devices;
    for (const bench::DeviceEntry& entry : config.devices) {
      devices.push_back(std::make_unique<bench::BenchDevice>(
          providers, entry, bench::Output{report, trace}));
    }
    if (mode == "check") return Check(config, devices, command.check, report);

    std::vector<bench::BenchDevice*> running;
    for (auto& device : devices) {
      if (device->Initialise()) {
        running.push_back(device.get());
      } else {
        exit_code = kExitDeviceFailed;
      }
    }
    if (mode == "run" || one_read) {
      exit_code = std::max(
          exit_code, bench::RunDevices(running, command.run, report, g_stop));
      // One read that published nothing failed.
      if (one_read && (running.empty() || running[0]->published() == 0)) {
        exit_code = kExitDeviceFailed;
      }
    } else if (!command.capture.empty()) {
      exit_code = std::max(exit_code, bench::ReplayCapture(script, running));
    } else {
      std::map<unsigned int, bench::BenchDevice*> by_id;
      for (bench::BenchDevice* device : running) by_id[device->id()] = device;
      bench::Replay(script, by_id);
    }
  }
  std::fflush(report);
  return exit_code;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "Runs the temperature and humidity plug-in against real or "
      "emulated sensors, replays captures, checks settings"};
  app.require_subcommand(1);
  app.fallthrough();
  Command command;
  app.add_option("--plugin", command.plugin,
                 "the plug-in to load (default: the one beside this program)")
      ->capture_default_str();
  app.add_option("--site", command.site,
                 "site folder, the working directory where rule files are "
                 "looked up (default: the config's folder)");
  app.add_option("--device-log", command.device_log,
                 "where the plug-in's own diagnostics go ('-': stdout)");

  CLI::App* run = app.add_subcommand("run", "poll the devices of CONFIG");
  run->add_option("config", command.config, "the bench config")->required();
  run->add_option("--rounds", command.run.rounds,
                  "polls per device, 0: until "
                  "Ctrl-C")
      ->check(CLI::Range(0, 1000000));
  run->add_option("--interval", command.run.interval, "seconds between polls")
      ->check(CLI::Range(0.0, 3600.0));
  run->add_option("--trace", command.trace, "write the trace to FILE");
  run->add_flag("--raw", command.run.raw,
                "show each answer's registers (version 8: its text)");
  run->add_option("--capture", command.run.capture,
                  "write every byte sent and received to FILE, for replay");
  run->add_option("--csv", command.run.csv,
                  "write a row per event to FILE (time, device, temperature, "
                  "humidity, registers, event)");

  CLI::App* replay =
      app.add_subcommand("replay", "drive the devices from a script");
  replay->add_option("config", command.config, "the bench config")->required();
  replay->add_option("script", command.script, "the script");
  replay->add_option("--capture", command.capture,
                     "a capture written by run --capture, instead of a "
                     "script");
  replay->add_option("--trace", command.trace, "write the trace to FILE");

  CLI::App* read =
      app.add_subcommand("read", "poll one sensor once, without a config");
  read->add_option("port", command.read.port, "serial port of the sensor")
      ->required();
  read->add_option("--version", command.read.version, "sensor version")
      ->required()
      ->check(CLI::Range(1, 13));
  read->add_option("--slave", command.read.slave, "slave address")
      ->check(CLI::Range(1, 247));
  read->add_option("--baud", command.read.baud, "baud rate");
  read->add_option("--parity", command.read.parity, "N, E or O")
      ->check(CLI::IsMember({"N", "E", "O"}));
  read->add_option("--stop-bits", command.read.stop_bits, "1 or 2")
      ->check(CLI::Range(1, 2));
  read->add_option("--timeout-ms", command.read.timeout_ms, "answer timeout")
      ->check(CLI::Range(1, 600000));

  CLI::App* scan = app.add_subcommand(
      "scan", "find the sensors on a line and their versions");
  scan->add_option("port", command.scan.port, "serial port of the line")
      ->required();
  scan->add_option("--slaves", command.slaves,
                   "addresses to probe, FIRST-LAST (default 1-247)");
  scan->add_option("--bauds", command.scan.bauds,
                   "baud rates to try, in order (default "
                   "9600,19200,4800,38400,115200)")
      ->delimiter(',');
  scan->add_option("--parity", command.scan.parities,
                   "parities to try (default N)")
      ->delimiter(',')
      ->check(CLI::IsMember({"N", "E", "O"}));
  scan->add_option("--timeout-ms", command.scan.timeout_ms,
                   "answer timeout of each probe (default 100)")
      ->check(CLI::Range(1, 10000));

  CLI::App* check = app.add_subcommand("check",
                                       "warn about surprising "
                                       "settings");
  check->add_option("config", command.config, "the bench config")->required();
  check->add_flag("--verbose", command.check.verbose,
                  "name every rule-file candidate tried");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int code = app.exit(e);
    return code == 0 ? 0 : kExitUsage;
  }
  command.config = Absolute(command.config);
  command.script = Absolute(command.script);
  command.trace = Absolute(command.trace);
  command.run.csv = Absolute(command.run.csv);
  command.run.capture = Absolute(command.run.capture);
  command.capture = Absolute(command.capture);
  command.plugin = Absolute(command.plugin);
  command.device_log = Absolute(command.device_log);
  if (!command.site.empty()) command.site = Absolute(command.site);

  struct sigaction stop {};
  stop.sa_handler = OnStop;
  ::sigaction(SIGINT, &stop, nullptr);
  ::sigaction(SIGTERM, &stop, nullptr);

  const std::string mode = app.get_subcommands().front()->get_name();
  try {
    return Execute(mode, command);
  } catch (const bench::UsageError& e) {
    std::cerr << "sensor-bench: " << e.what() << "\n";
    return kExitUsage;
  } catch (const std::exception& e) {
    std::cerr << "sensor-bench: " << e.what() << "\n";
    return kExitDeviceFailed;
  }
}
