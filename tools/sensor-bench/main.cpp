// sensor-bench: runs the plug-in against real or emulated sensors, replays
// captures, checks settings and draws a run as a report page, driving the
// devices exactly as the controller's host would.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>

#include <CLI/CLI.hpp>

#include "device/acquisition/sensor_versions.h"
#include "host/stand_in/link_ranges.h"
#include "host/stand_in/plugin_library.h"
#include "tools/command_line.h"
#include "tools/line_options.h"
#include "tools/open_file_limit.h"
#include "tools/sensor-bench/bus/run_loop.h"
#include "tools/sensor-bench/bus/scan.h"
#include "tools/sensor-bench/check/line_check.h"
#include "tools/sensor-bench/check/settings_check.h"
#include "tools/sensor-bench/commands/plugin_path.h"
#include "tools/sensor-bench/commands/read.h"
#include "tools/sensor-bench/record/script_replay.h"
#include "tools/sensor-bench/report/report.h"
#include "tools/sensor-bench/shared/bench_config.h"
#include "tools/sensor-bench/shared/bench_device.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace {

using command_line::Parity;
using command_line::Real;
using command_line::Whole;
using command_line::WithDefault;
using command_line::Within;

constexpr int kExitDeviceFailed = 1;
constexpr int kExitUsage = 2;
constexpr const char* kCommands = "run, replay, read, scan, check or report";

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
  errno = 0;
  const int log = ::open(device_log.c_str(),
                         O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (log < 0) {
    throw bench::UsageError(
        bench::WithReason("cannot write device log " + device_log));
  }
  FILE* report = ::fdopen(::dup(STDOUT_FILENO), "w");
  if (report == nullptr) {
    ::close(log);
    throw bench::UsageError(bench::WithReason("cannot keep the report"));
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
  std::string slaves = bench::AllSlaves();
  bench::CheckOptions check;
  bench::ReportOptions report;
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
  if (mode == "report") {
    command.report.plugin = command.plugin;
    command.report.site = command.site;
    command.report.version = GTH_VERSION;
    FILE* report = SeparateDeviceOutput(command.device_log);
    return bench::Report(command.report, report);
  }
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
    errno = 0;
    script.open(file);
    if (!script) {
      throw bench::UsageError(bench::WithReason(
          std::string(command.capture.empty() ? "cannot read script "
                                              : "cannot read capture ") +
          file));
    }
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
  if (error) {
    throw bench::UsageError("cannot enter site folder " + site + ": " +
                            error.message());
  }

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

// The first word that is neither an option nor an option's value, when it
// names no command; empty when it does or there is none.
std::string UnknownCommand(CLI::App& app,
                           const std::vector<std::string>& commands, int argc,
                           char** argv) {
  for (int i = 1; i < argc; ++i) {
    std::string word = argv[i];
    if (word == "--") return "";
    if (word.size() > 1 && word[0] == '-') {
      const CLI::Option* option = app.get_option_no_throw(word);
      if (option != nullptr && option->get_type_size() != 0) ++i;
      continue;
    }
    for (const std::string& command : commands) {
      if (word == command) return "";
    }
    return word;
  }
  return "";
}

}  // namespace

// Outside its try blocks only the options are set up, which throws only for
// a mistake in this file.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  open_file_limit::Raise();
  CLI::App app{
      "Runs the temperature and humidity plug-in against real or "
      "emulated sensors, replays captures, checks settings, "
      "draws reports"};
  app.require_subcommand(1);
  app.fallthrough();
  app.set_version_flag("--version", "sensor-bench " GTH_VERSION,
                       "print the program's version and exit");
  Command command;
  // The path itself after the option, as CLI11 shows a default.
  WithDefault(app.add_option("--plugin", command.plugin, "the plug-in to load")
                  ->capture_default_str(),
              "the one beside this program");
  WithDefault(app.add_option("--site", command.site,
                             "site folder, the working directory where rule "
                             "files are looked up"),
              "the config's folder");
  WithDefault(app.add_option("--device-log", command.device_log,
                             "where the plug-in's own diagnostics go ('-': "
                             "stdout)"));

  CLI::App* run = app.add_subcommand("run", "poll the devices of CONFIG");
  run->add_option("config", command.config, "the bench config")->required();
  WithDefault(run->add_option("--rounds", command.run.rounds,
                              "polls per device, 0: until Ctrl-C"))
      ->check(Whole(0, 1000000));
  WithDefault(run->add_option("--interval", command.run.interval,
                              "seconds between polls"))
      ->check(Real(0.0, 3600.0));
  WithDefault(
      run->add_option("--trace", command.trace, "write the trace to FILE"),
      "no trace");
  WithDefault(run->add_flag("--raw", command.run.raw,
                            "show each answer's registers (version 8: its "
                            "text)"),
              "off");
  WithDefault(run->add_option("--capture", command.run.capture,
                              "write every byte sent and received to FILE, "
                              "for replay"),
              "no capture");
  WithDefault(run->add_option("--csv", command.run.csv,
                              "write a row per event to FILE (time, device, "
                              "temperature, humidity, registers, event)"),
              "no CSV");

  CLI::App* replay =
      app.add_subcommand("replay", "drive the devices from a script");
  replay->add_option("config", command.config, "the bench config")->required();
  replay->add_option("script", command.script, "the script");
  WithDefault(replay->add_option("--capture", command.capture,
                                 "a capture written by run --capture, "
                                 "instead of a script"),
              "none, the script");
  WithDefault(
      replay->add_option("--trace", command.trace, "write the trace to FILE"),
      "no trace");

  CLI::App* read =
      app.add_subcommand("read", "poll one sensor once, without a config");
  read->add_option("port", command.read.port, "serial port of the sensor")
      ->required();
  read->add_option("--sensor-version", command.read.version,
                   "sensor version (no default: required)")
      ->required()
      ->check(Whole(acquisition::kFirstVersion, acquisition::kLastVersion));
  WithDefault(read->add_option("--slave", command.read.slave, "slave address"))
      ->check(Within(standin::kSlaveRange));
  WithDefault(read->add_option("--baud", command.read.baud, "baud rate"))
      ->check(Within(standin::kBaudRange));
  WithDefault(read->add_option("--parity", command.read.parity, "parity"))
      ->check(Parity());
  WithDefault(
      read->add_option("--stop-bits", command.read.stop_bits, "stop bits"))
      ->check(Within(standin::kStopBitsRange));
  WithDefault(read->add_option("--timeout-ms", command.read.timeout_ms,
                               "answer timeout"))
      ->check(Within(standin::kTimeoutRange));

  CLI::App* scan = app.add_subcommand(
      "scan", "find the sensors on a line and their versions");
  scan->add_option("port", command.scan.port, "serial port of the line")
      ->required();
  WithDefault(scan->add_option("--slaves", command.slaves,
                               "addresses to probe, FIRST-LAST"));
  WithDefault(scan->add_option("--bauds", command.scan.bauds,
                               "baud rates to try, in order"),
              "9600,19200,4800,38400,115200")
      ->delimiter(',')
      ->check(Within(standin::kBaudRange));
  WithDefault(
      scan->add_option("--parity", command.scan.parities, "parities to try"),
      "N")
      ->delimiter(',')
      ->check(Parity());
  WithDefault(scan->add_option("--timeout-ms", command.scan.timeout_ms,
                               "answer timeout of each probe"))
      ->check(Whole(standin::kTimeoutRange.min, bench::kLongestProbeMs));

  CLI::App* check = app.add_subcommand("check",
                                       "warn about surprising "
                                       "settings");
  check->add_option("config", command.config, "the bench config")->required();
  WithDefault(check->add_flag("--verbose", command.check.verbose,
                              "name every rule-file candidate tried"),
              "off");

  CLI::App* report = app.add_subcommand(
      "report", "draw a run's trace or capture as an HTML page");
  report
      ->add_option("input", command.report.input,
                   "a trace (run --trace) or a capture (run --capture)")
      ->required();
  report
      ->add_option("-o,--output", command.report.output,
                   "the HTML file to write (no default: required)")
      ->required();
  WithDefault(report->add_option("--config", command.report.config,
                                 "the run's config: needed for a capture, "
                                 "shown for a trace that records none"),
              "the one the trace records");
  WithDefault(report->add_option("--dygraphs", command.report.dygraphs,
                                 "the charting library's script, its .css "
                                 "beside it (Debian's libjs-dygraphs)"));

  const std::string unknown = UnknownCommand(
      app, {"run", "replay", "read", "scan", "check", "report"}, argc, argv);
  if (!unknown.empty()) {
    std::cerr << "sensor-bench: unknown command '" << unknown << "' ("
              << kCommands << ")\n";
    return kExitUsage;
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    if (app.get_subcommands().empty()) {
      std::cerr << "sensor-bench: a command is required (" << kCommands
                << ")\nRun with --help for more information.\n";
      return kExitUsage;
    }
    std::cerr << "sensor-bench: " << e.what()
              << "\nRun with --help for more information.\n";
    return kExitUsage;
  }
  command.config = Absolute(command.config);
  command.script = Absolute(command.script);
  command.trace = Absolute(command.trace);
  command.run.csv = Absolute(command.run.csv);
  command.run.capture = Absolute(command.run.capture);
  command.capture = Absolute(command.capture);
  command.plugin = Absolute(command.plugin);
  command.device_log = Absolute(command.device_log);
  command.report.input = Absolute(command.report.input);
  command.report.output = Absolute(command.report.output);
  command.report.config = Absolute(command.report.config);
  command.report.dygraphs = Absolute(command.report.dygraphs);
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
