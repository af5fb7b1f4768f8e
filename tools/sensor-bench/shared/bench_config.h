// The bench config: the devices to make, the settings each receives, its
// port and, for an emulated port, the emulator's profile.
#pragma once

#include <string>
#include <vector>

#include <json/value.h>

#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

struct DeviceEntry {
  unsigned int data_id = 0;
  Json::Value settings{Json::objectValue};  // what InitSetting receives
  std::string port;      // a serial device, "emulated" or "emulated:NAME"
  Json::Value emulator;  // the emulated sensor's profile
  Json::Value host;      // the host's tables
};

constexpr const char* kEmulatedPort = "emulated";
// "emulated:NAME": an emulated sensor on the emulated bus NAME, shared by
// every entry that names it.
constexpr const char* kEmulatedBusPrefix = "emulated:";

struct BenchConfig {
  std::vector<DeviceEntry> devices;
};

// The entry as a config file gives it (the members it has).
Json::Value EntryJson(const DeviceEntry& entry);

// Reads and checks the config file. Throws UsageError (usage_error.h) for a
// file that cannot be read, is not strict JSON, or whose shape is wrong.
BenchConfig LoadConfig(const std::string& path);

}  // namespace bench
