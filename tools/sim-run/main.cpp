// A short run of one simulated sensor through the stand-in host: the plug-in
// is loaded as the controller loads it, and every published reading is
// printed as the host receives it.
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <thread>

#include <json/value.h>
#include <CLI/CLI.hpp>

#include "device/general_temp_humid_data.h"
#include "host/stand_in/host_private.h"
#include "host/stand_in/plugin_library.h"

#ifndef GTH_DEFAULT_PLUGIN
#define GTH_DEFAULT_PLUGIN "libgeneral_temp_humid.so"
#endif

namespace {

// Installed as the device's on_call hook, so it filters by call name: a call other than SendSP
// prints nothing.
void PrintReading(const standin::HostCall& call) {
  if (call.name != "SendSP") return;
  GeneralTempHumid_Data_t record{};
  // The size must match exactly before the raw copy below, or memcpy would read past a short
  // payload or cut a long one.
  if (call.bytes.size() != sizeof record) return;
  std::memcpy(&record, call.bytes.data(), sizeof record);
  const PackedTime& t = record.update_time;
  std::printf(
      "reading data_id=%u temperature=%.2f C humidity=%.2f %%RH "
      "time=%04u-%02u-%02u %02u:%02u:%02u\n",
      record.data_id, record.temperature, record.humidity, t.year, t.month,
      t.day, t.hour, t.minute, t.second);
  // Stdout is block-buffered when piped, so without the flush readings would show up late and in
  // bursts.
  std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"Runs one simulated temperature and humidity sensor"};
  std::string plugin_path = GTH_DEFAULT_PLUGIN;
  int rounds = 5;
  double interval = 0.2;
  unsigned int data_id = 1;
  app.add_option("--plugin", plugin_path, "the plug-in to load");
  app.add_option("--rounds", rounds, "how many polls")
      ->check(CLI::Range(1, 100000));
  app.add_option("--interval", interval, "seconds between polls")
      ->check(CLI::Range(0.0, 3600.0));
  app.add_option("--data-id", data_id, "the device's data id");
  // On --help or a bad option this macro returns from main with CLI11's exit code, before the
  // plug-in is loaded.
  CLI11_PARSE(app, argc, argv);

  try {
    // Declared outside the inner block so that it outlives the device and the providers, which
    // come from the plug-in.
    standin::PluginLibrary library(plugin_path);
    {
      const standin::Providers providers = library.GetProviders();
      std::unique_ptr<SMDSPDevice> device = standin::CreateDevice(providers);
      if (!device) {
        std::cerr << "the plug-in offers no serial-port device\n";
        return 1;
      }
      // Set before Init, so that calls made during setup reach the hook too.
      device->host_private().on_call = PrintReading;
      device->Init({}, data_id, Json::Value());

      Json::Value settings;
      settings["appSetting"]["sim"] = 1;
      device->InitSetting(settings);
      for (int i = 0; i < rounds; ++i) {
        // Waits only between polls: 5 rounds at 0.2 s sleep four times, 0.8 s in all.
        if (i > 0) {
          std::this_thread::sleep_for(std::chrono::duration<double>(interval));
        }
        device->RefreshStatus();
      }
    }
  } catch (const std::exception& e) {
    std::cerr << "error: " << e.what() << "\n";
    return 1;
  }
  return 0;
}
