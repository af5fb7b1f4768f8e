// sensor-sim: emulated temperature and humidity sensors on a serial line: a
// new pseudo-terminal (its path is printed), a real serial device, or a
// serial server on TCP (its address is printed). One sensor, or a bus of
// several at their own addresses. It serves until
// stopped, so any Modbus-RTU master (or sensor-bench) can be pointed at it.
//
// Exit codes: 0 stopped cleanly, 1 the line could not be opened or served,
// 2 bad usage or a malformed profile or bus file.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <memory>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <json/reader.h>
#include <CLI/CLI.hpp>

#include "host/stand_in/link_ranges.h"
#include "tools/command_line.h"
#include "tools/line_options.h"
#include "tools/open_file_limit.h"
#include "tools/regular_file.h"
#include "tools/sensor-sim/bus_file.h"
#include "tools/sensor-sim/emulated_bus.h"
#include "tools/sensor-sim/register_layout.h"

namespace {

using command_line::AnyReal;
using command_line::Parity;
using command_line::Real;
using command_line::Whole;
using command_line::WithDefault;
using command_line::Within;

constexpr int kExitRuntime = 1;
constexpr int kExitUsage = 2;

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

// A usage error: a file that does not say what it should.
class BadInput : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

Json::Value ReadJsonFile(const std::string& what, const std::string& path) {
  std::string text;
  try {
    text = regular_file::Read(what, path);
  } catch (const std::runtime_error& e) {
    throw BadInput(e.what());
  }
  Json::CharReaderBuilder builder;
  Json::CharReaderBuilder::strictMode(&builder.settings_);
  Json::Value value;
  std::string errors;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  if (!reader->parse(text.data(), text.data() + text.size(), &value, &errors)) {
    throw BadInput(path + ": " + errors);
  }
  return value;
}

// What the command line sets.
struct Options {
  sensor_sim::SlaveOptions single;
  sensor_sim::LineOptions line;
  std::string profile_file;
  std::string bus_file;
  double temperature = 23.5;
  double humidity = 45.0;
  double idle_timeout_s =
      std::chrono::duration<double>(sensor_sim::LineOptions{}.idle_timeout)
          .count();
};

void AddSensorOptions(CLI::App& app, Options& options) {
  sensor_sim::SlaveOptions& single = options.single;
  WithDefault(app.add_option("--sensor-version", single.version,
                             "the sensor's protocol version"))
      ->check(Whole(sensor_sim::EmulatedVersions().first,
                    sensor_sim::EmulatedVersions().last));
  WithDefault(app.add_option("--slave", single.slave, "Modbus slave address"))
      ->check(Within(standin::kSlaveRange));
  WithDefault(app.add_option("--temperature", options.temperature,
                             "constant temperature, C"))
      ->check(AnyReal());
  WithDefault(
      app.add_option("--humidity", options.humidity, "constant humidity, %RH"))
      ->check(AnyReal());
  auto* profile_option =
      WithDefault(app.add_option("--profile", options.profile_file,
                                 "JSON file with a profile (overrides the "
                                 "constants)"),
                  "none, the constants");
  WithDefault(app.add_option("--bus", options.bus_file,
                             "JSON file with several sensors on the line: "
                             "{\"sensors\": [{\"slave\", \"version\", "
                             "\"profile\"}]}"),
              "none, one sensor")
      ->excludes(profile_option);
}

void AddLineOptions(CLI::App& app, Options& options) {
  sensor_sim::LineOptions& line = options.line;
  WithDefault(app.add_option("--port", line.device,
                             "serve this serial device (e.g. /dev/ttyUSB0) "
                             "instead of a new pseudo-terminal"),
              "a new pseudo-terminal");
  WithDefault(app.add_option("--listen", line.listen,
                             "serve over TCP instead: tcp://HOST:PORT (RTU "
                             "frames as on the line) or modbus-tcp://HOST:PORT "
                             "(Modbus TCP, the slave address as unit id); "
                             "port 0 picks a free one"),
              "no TCP")
      ->excludes("--port");
  WithDefault(app.add_option("--max-connections", line.max_connections,
                             "with --listen, the most clients served at "
                             "once; one more is closed when accepted"))
      ->check(Whole(1, 1000000));
  WithDefault(app.add_option("--idle-timeout", options.idle_timeout_s,
                             "with --listen, seconds a client may send no "
                             "request before it is disconnected, 0: never"))
      ->check(Real(0, 86400));
  WithDefault(app.add_option("--baud", line.baud, "the device's baud rate"))
      ->check(Within(standin::kBaudRange));
  WithDefault(app.add_option("--parity", line.parity, "the device's parity"),
              std::string(1, line.parity))
      ->check(Parity());
  WithDefault(
      app.add_option("--stop-bits", line.stop_bits, "the device's stop bits"))
      ->check(Within(standin::kStopBitsRange));
  WithDefault(app.add_flag("--paced", line.paced,
                           "on a pseudo-terminal or over TCP, take a real "
                           "line's time at the line settings: each request "
                           "its bytes' time from its first byte, then the "
                           "3.5-character silence, then the answer its own, "
                           "one transaction at a time (a serial device takes "
                           "its own time)"),
              "off");
}

// --version with a number is the sensor's protocol version as it was once
// given; printing the program's version would hide the mistake.
bool VersionGivenAValue(int argc, char** argv) {
  for (int i = 1; i + 1 < argc; ++i) {
    if (std::string(argv[i]) == "--version" && argv[i + 1][0] != '-') {
      std::cerr << "sensor-sim: --version takes no value; the sensor's "
                   "protocol version is --sensor-version "
                << argv[i + 1] << "\n";
      return true;
    }
  }
  return false;
}

// The sensors to emulate: the bus file's, or the one the options describe.
// Throws BadInput or std::invalid_argument for a file that is wrong.
std::vector<sensor_sim::SlaveOptions> SensorsOf(const Options& options) {
  if (!options.bus_file.empty()) {
    return sensor_sim::ReadBusFile(ReadJsonFile("bus file", options.bus_file));
  }
  sensor_sim::SlaveOptions single = options.single;
  single.profile.temperature.value = options.temperature;
  single.profile.humidity.value = options.humidity;
  if (!options.profile_file.empty()) {
    single.profile =
        sensor_sim::ReadProfile(ReadJsonFile("profile", options.profile_file));
  }
  return {single};
}

// Serves the line until a signal stops it.
void Serve(const std::vector<sensor_sim::SlaveOptions>& sensors,
           const sensor_sim::LineOptions& line) {
  sensor_sim::EmulatedBus bus(sensors, line);
  std::signal(SIGINT, OnSignal);
  std::signal(SIGTERM, OnSignal);
  std::printf("%s\n", bus.path().c_str());
  std::fflush(stdout);
  while (!g_stop) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace

// Outside its try blocks only the options are set up, which throws only for
// a mistake in this file.
// NOLINTNEXTLINE(bugprone-exception-escape)
int main(int argc, char** argv) {
  open_file_limit::Raise();
  CLI::App app{"Emulates temperature and humidity sensors on a serial line"};
  app.set_version_flag("--version", "sensor-sim " GTH_VERSION,
                       "print the program's version and exit");
  Options options;
  AddSensorOptions(app, options);
  AddLineOptions(app, options);
  if (VersionGivenAValue(argc, argv)) return kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    if (e.get_exit_code() == 0) return app.exit(e);
    std::cerr << "sensor-sim: " << e.what()
              << "\nRun with --help for more information.\n";
    return kExitUsage;
  }

  sensor_sim::LineOptions& line = options.line;
  line.idle_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(
      std::chrono::duration<double>(options.idle_timeout_s));
  // What the server says of its clients goes where its errors go.
  line.report = [](const std::string& text) {
    std::cerr << "sensor-sim: " << text << std::endl;
  };

  std::vector<sensor_sim::SlaveOptions> sensors;
  try {
    sensors = SensorsOf(options);
  } catch (const std::exception& e) {
    std::cerr << "sensor-sim: " << e.what() << "\n";
    return kExitUsage;
  }
  try {
    Serve(sensors, line);
  } catch (const std::exception& e) {
    std::cerr << "sensor-sim: " << e.what() << "\n";
    return kExitRuntime;
  }
  return 0;
}
