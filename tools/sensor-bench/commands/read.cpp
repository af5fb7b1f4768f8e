#include "tools/sensor-bench/commands/read.h"

namespace bench {

namespace {

// A reporting mode with the two basic threshold checks only.
constexpr int kPlainMode = 4;

}  // namespace

BenchConfig ReadConfig(const ReadTarget& target) {
  DeviceEntry entry;
  entry.data_id = 1;
  entry.port = target.port;
  entry.settings["appSetting"]["version"] = target.version;
  entry.settings["appSetting"]["b_mode"] = kPlainMode;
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

}  // namespace bench
