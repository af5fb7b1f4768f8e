// sensor-sim: an emulated temperature and humidity sensor on a
// pseudo-terminal. It prints the terminal's path and serves until stopped,
// so any Modbus-RTU master (or sensor-bench) can be pointed at it.
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include <json/reader.h>
#include <CLI/CLI.hpp>

#include "tools/sensor-sim/emulator.h"

namespace {

volatile std::sig_atomic_t g_stop = 0;

void OnSignal(int) { g_stop = 1; }

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Emulates a temperature and humidity sensor on a pty"};
  sensor_sim::EmulatorOptions options;
  std::string profile_file;
  double temperature = 23.5;
  double humidity = 45.0;
  app.add_option("--version", options.version, "sensor version (1-13)")
      ->check(CLI::Range(1, 13));
  app.add_option("--slave", options.slave, "Modbus slave address")
      ->check(CLI::Range(1, 247));
  app.add_option("--temperature", temperature, "constant temperature, C");
  app.add_option("--humidity", humidity, "constant humidity, %RH");
  app.add_option("--profile", profile_file,
                 "JSON file with a profile (overrides the constants)")
      ->check(CLI::ExistingFile);
  CLI11_PARSE(app, argc, argv);

  try {
    options.profile.temperature.value = temperature;
    options.profile.humidity.value = humidity;
    if (!profile_file.empty()) {
      std::ifstream in(profile_file);
      Json::CharReaderBuilder builder;
      Json::CharReaderBuilder::strictMode(&builder.settings_);
      Json::Value profile;
      std::string errors;
      if (!Json::parseFromStream(builder, in, &profile, &errors)) {
        std::cerr << profile_file << ": " << errors;
        return 2;
      }
      options.profile = sensor_sim::ReadProfile(profile);
    }
    sensor_sim::Emulator emulator(options);
    std::signal(SIGINT, OnSignal);
    std::signal(SIGTERM, OnSignal);
    std::printf("%s\n", emulator.path().c_str());
    std::fflush(stdout);
    while (!g_stop) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  } catch (const std::exception& e) {
    std::cerr << "sensor-sim: " << e.what() << "\n";
    return 2;
  }
  return 0;
}
