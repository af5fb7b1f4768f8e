/*
 * Turns a parsed bus description into one SlaveOptions per sensor, in file order. Each entry is
 * checked for shape, then for unknown members, then value by value, and the first fault ends the
 * read with an exception that carries the entry's index. Two entries with the same slave address
 * pass here; the EmulatedBus constructor refuses them.
 */
#include "tools/sensor-sim/bus_file.h"

#include <stdexcept>
#include <string>

#include "host/stand_in/link_ranges.h"
#include "tools/sensor-sim/register_layout.h"

namespace sensor_sim {

namespace {

int Whole(const Json::Value& sensor, const char* key, int min, int max,
          const std::string& where) {
  // A missing key yields a null value, which fails isInt, so an absent member gets the same range
  // message as a wrong one.
  const Json::Value& value = sensor[key];
  if (!value.isInt() || value.asInt() < min || value.asInt() > max) {
    throw std::invalid_argument(where + " \"" + key + "\" must be " +
                                std::to_string(min) + " to " +
                                std::to_string(max));
  }
  return value.asInt();
}

}  // namespace

std::vector<SlaveOptions> ReadBusFile(const Json::Value& bus) {
  if (!bus.isObject() || !bus["sensors"].isArray() || bus["sensors"].empty()) {
    throw std::invalid_argument("needs {\"sensors\": [ ... ]}");
  }
  std::vector<SlaveOptions> out;
  for (Json::ArrayIndex i = 0; i < bus["sensors"].size(); ++i) {
    const Json::Value& sensor = bus["sensors"][i];
    const std::string where = "sensors[" + std::to_string(i) + "]";
    if (!sensor.isObject())
      throw std::invalid_argument(where + " not an object");
    // A misspelt "profile" would otherwise go unnoticed, since that member may be left out.
    for (const std::string& key : sensor.getMemberNames()) {
      if (key != "slave" && key != "version" && key != "profile") {
        throw std::invalid_argument(where + " unknown member \"" + key + "\"");
      }
    }
    SlaveOptions options;
    options.slave = Whole(sensor, "slave", standin::kSlaveRange.min,
                          standin::kSlaveRange.max, where);
    const VersionSpan versions = EmulatedVersions();
    options.version =
        Whole(sensor, "version", versions.first, versions.last, where);
    try {
      options.profile = ReadProfile(sensor["profile"]);
    } catch (const std::invalid_argument& e) {
      // Puts the entry's place before the profile's own message, as in "sensors[1] ...".
      throw std::invalid_argument(where + " " + e.what());
    }
    out.push_back(std::move(options));
  }
  return out;
}

}  // namespace sensor_sim
