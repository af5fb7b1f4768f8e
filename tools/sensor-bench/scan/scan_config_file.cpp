/*
 * Holds the config's devices as JSON in memory between one read and one write. The constructor
 * checks the file or its folder and sets the next data id, Place then matches each scanned sensor
 * against the entries or appends it, and Write puts out the sorted result. Sensors placed earlier
 * in the same scan are matched just like those read from the file.
 */
#include "tools/sensor-bench/scan/scan_config_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include <json/writer.h>

#include "host/stand_in/link_ranges.h"
#include "host/stand_in/link_settings.h"
#include "tools/regular_file.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/whole_file.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// A missing key reads as null in a const Json::Value, so an entry that names no slave takes the
// default of LinkSettings.
int SlaveOf(const Json::Value& entry) {
  const Json::Value& slave =
      entry["settings"]["link"][standin::kSlaveRange.key];
  return slave.isInt() ? slave.asInt() : standin::LinkSettings{}.slave;
}

// Ports are compared by LineKey and not by their text, and the scanned entry goes through
// EntryJson so that both slaves are read by the same rule.
bool SameSlave(const Json::Value& entry, const DeviceEntry& scanned) {
  return entry["port"].isString() &&
         LineKey(entry["port"].asString()) == LineKey(scanned.port) &&
         SlaveOf(entry) == SlaveOf(EntryJson(scanned));
}

}  // namespace

std::string ScannedJson(const Json::Value& value, bool pretty) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = pretty ? "  " : "";
  builder["precision"] = 15;
  builder["precisionType"] = "significant";
  builder["emitUTF8"] = true;
  return Json::writeString(builder, value);
}

ScannedConfig::ScannedConfig(std::string path,
                             std::optional<unsigned int> first_data_id)
    : path_(std::move(path)) {
  unsigned long long highest = 0;
  if (!path_.empty() && fs::exists(path_)) {
    LoadConfig(path_);  // refused as run and check refuse it
    existed_ = true;
    // Read a second time as plain JSON, so that entries the scan does not touch are written back
    // from what the file held.
    const Json::Value root =
        ParseStrictJson(regular_file::Read("config", path_), path_);
    for (const Json::Value& entry : root["devices"]) {
      entries_.push_back(entry);
      highest =
          std::max<unsigned long long>(highest, entry["data_id"].asUInt());
    }
    // Kept in a type wider than the ids: after 4294967295 the next number is 4294967296, which
    // Place can recognise as past the end instead of wrapping to 0.
    next_id_ = highest + 1;
  } else if (!path_.empty()) {
    const fs::path folder = fs::absolute(path_).parent_path();
    if (!fs::is_directory(folder) || ::access(folder.c_str(), W_OK) != 0) {
      throw UsageError("cannot write config " + path_ + ": " + folder.string() +
                       " is no folder it can be written in");
    }
  }
  // Wins over the number derived from the file, and may lie below ids in use.
  if (first_data_id) next_id_ = *first_data_id;
}

bool ScannedConfig::InUse(unsigned int data_id) const {
  return std::any_of(entries_.begin(), entries_.end(),
                     [data_id](const Json::Value& entry) {
                       return entry["data_id"].asUInt() == data_id;
                     });
}

ScannedConfig::Placed ScannedConfig::Place(DeviceEntry& entry) {
  for (Json::Value& known : entries_) {
    if (!SameSlave(known, entry)) continue;
    // The known id is taken over in both cases below, so a slave keeps its number when its entry
    // is replaced.
    entry.data_id = known["data_id"].asUInt();
    if (!known.isMember("unsettled")) return {Placement::kKept, entry.data_id};
    known = EntryJson(entry);
    return {Placement::kSettled, entry.data_id};
  }
  // With 5 and 6 in use and 5 next, this stops at 7. The limit is tested first, so the cast does
  // not cut the number off.
  while (next_id_ <= std::numeric_limits<unsigned int>::max() &&
         InUse(static_cast<unsigned int>(next_id_))) {
    ++next_id_;
  }
  if (next_id_ > std::numeric_limits<unsigned int>::max()) {
    throw UsageError("no data id is left after " +
                     std::to_string(std::numeric_limits<unsigned int>::max()) +
                     "; choose the first with --first-data-id");
  }
  entry.data_id = static_cast<unsigned int>(next_id_++);
  entries_.push_back(EntryJson(entry));
  return {Placement::kAdded, entry.data_id};
}

void ScannedConfig::Write() const {
  // Sorts a copy, which leaves the order in memory alone.
  std::vector<Json::Value> sorted = entries_;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const Json::Value& a, const Json::Value& b) {
                     return a["data_id"].asUInt() < b["data_id"].asUInt();
                   });
  Json::Value root;
  root["devices"] = Json::Value(Json::arrayValue);
  for (const Json::Value& entry : sorted) root["devices"].append(entry);
  const std::string bytes = ScannedJson(root, true) + "\n";

  // A backup name is given only if the file was there when the scan began; an empty one goes with
  // a new file.
  WriteWholeFile(path_, bytes, "config", existed_ ? path_ + ".bak" : "");
}

}  // namespace bench
