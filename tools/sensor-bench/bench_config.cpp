/*
 * Turns a config file into the list of devices to run, or throws UsageError at the first thing out
 * of place, so a caller never gets part of a list. LoadConfig parses the text strictly, checks the
 * outer shape and gives each array element to ReadEntry, along with the "PATH: devices[N]" prefix
 * that its messages start with. What stands inside settings, emulator and host is carried over
 * unjudged.
 */
#include "tools/sensor-bench/bench_config.h"

#include <fstream>
#include <set>
#include <sstream>

#include "tools/sensor-bench/strict_json.h"
#include "tools/sensor-bench/usage_error.h"

namespace bench {

namespace {

constexpr const char* kEntryKeys[] = {"data_id", "settings", "port", "emulator",
                                      "host"};

bool IsEntryKey(const std::string& key) {
  for (const char* known : kEntryKeys) {
    if (key == known) return true;
  }
  return false;
}

DeviceEntry ReadEntry(const Json::Value& entry, const std::string& where) {
  if (!entry.isObject()) throw UsageError(where + ": must be an object");
  for (const std::string& key : entry.getMemberNames()) {
    if (!IsEntryKey(key)) {
      throw UsageError(where + ": unknown member \"" + key + "\"");
    }
  }
  DeviceEntry out;
  const Json::Value& id = entry["data_id"];
  // A missing data_id reads as null and fails here too, as do -1, 1.5 and a number too large for
  // an unsigned int.
  if (!id.isUInt()) {
    throw UsageError(where + ": \"data_id\" must be a whole number");
  }
  out.data_id = id.asUInt();
  // isMember tells absent from null: without the member, settings stays null, but an explicit null
  // is refused.
  if (entry.isMember("settings")) {
    if (!entry["settings"].isObject()) {
      throw UsageError(where + ": \"settings\" must be an object");
    }
    out.settings = entry["settings"];
  }
  const Json::Value& port = entry["port"];
  if (!port.isNull() && !port.isString()) {
    throw UsageError(where + ": \"port\" must be a device path or \"" +
                     kEmulatedPort + "\"");
  }
  // A missing port becomes an empty text, which OpenPort accepts only for a simulated sensor.
  out.port = port.asString();
  out.emulator = entry["emulator"];
  out.host = entry["host"];
  return out;
}

}  // namespace

BenchConfig LoadConfig(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw UsageError("cannot read config " + path);
  std::stringstream text;
  text << in.rdbuf();
  const Json::Value root = ParseStrictJson(text.str(), path);
  // isObject has to come first, since a lookup by name is not valid on an array or a plain value.
  if (!root.isObject() || !root["devices"].isArray() ||
      root["devices"].empty()) {
    throw UsageError(path +
                     ": needs {\"devices\": [ ... ]} with one entry or "
                     "more");
  }
  for (const std::string& key : root.getMemberNames()) {
    if (key != "devices") {
      throw UsageError(path + ": unknown member \"" + key + "\"");
    }
  }
  BenchConfig config;
  std::set<unsigned int> ids;
  for (Json::ArrayIndex i = 0; i < root["devices"].size(); ++i) {
    const std::string where = path + ": devices[" + std::to_string(i) + "]";
    DeviceEntry entry = ReadEntry(root["devices"][i], where);
    // insert reports false for an id already in the set, so the later of two equal entries is the
    // one named.
    if (!ids.insert(entry.data_id).second) {
      throw UsageError(where + ": data_id " + std::to_string(entry.data_id) +
                       " is used twice");
    }
    config.devices.push_back(std::move(entry));
  }
  return config;
}

}  // namespace bench
