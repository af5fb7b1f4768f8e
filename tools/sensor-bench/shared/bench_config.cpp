/*
 * Turns a config file into checked device entries, and entries back into JSON or text. LoadConfig
 * parses the file, checks the root and hands each element to ReadEntry, which refuses unknown
 * members before it reads the known ones through the helpers above it. A bad value ends the load
 * with a UsageError whose text starts with the path and index carried in `where`, so no partly
 * read config is returned. EntryJson reverses ReadEntry, and UnsettledRefusal words the message
 * for entries whose version is still open.
 */
#include "tools/sensor-bench/shared/bench_config.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>

#include "tools/regular_file.h"
#include "tools/sensor-bench/shared/strict_json.h"
#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace {

// ReadEntry refuses a member that is not listed here. A new one also has to be read in ReadEntry
// and written in EntryJson, or it is accepted and then lost.
constexpr const char* kEntryKeys[] = {"data_id",      "settings", "port",
                                      "emulator",     "host",     "unsettled",
                                      "commissioning"};

bool IsEntryKey(const std::string& key) {
  for (const char* known : kEntryKeys) {
    if (key == known) return true;
  }
  return false;
}

// The entry's data id, a whole number that fits 32 bits unsigned; each way
// of missing that has its own message.
unsigned int ReadDataId(const Json::Value& entry, const std::string& where) {
  const std::string name = where + ": \"data_id\"";
  if (!entry.isMember("data_id")) throw UsageError(name + " is missing");
  const Json::Value& id = entry["data_id"];
  if (id.isString()) {
    throw UsageError(name + " is a string (\"" + id.asString() +
                     "\"); write the number without quotes");
  }
  if (!id.isNumeric()) {
    throw UsageError(name + " must be a whole number from 0 to 4294967295");
  }
  // The only way to succeed: whatever gets past this line is refused, and the tests below just
  // choose the message. A whole number written as 5.0 is taken too, since isUInt goes by value.
  if (id.isUInt()) return id.asUInt();
  const double value = id.asDouble();
  // Integers are compared as integers, the rest as doubles. The sign is tested before wholeness,
  // so -0.5 is reported as negative.
  if (id.isInt64() ? id.asInt64() < 0 : value < 0) {
    throw UsageError(name + " is negative; it is 0 to 4294967295");
  }
  // 1.5 stops here. 4294967296 fits 64 bits and 1e30 equals its own floor, so both fall through to
  // the "too large" message.
  if (!id.isUInt64() && std::floor(value) != value) {
    throw UsageError(name + " is not a whole number");
  }
  throw UsageError(name + " is too large; it is at most " +
                   std::to_string(std::numeric_limits<uint32_t>::max()));
}

Unsettled ReadUnsettled(const Json::Value& value, const std::string& where) {
  const std::string name = where + ": \"unsettled\"";
  if (!value.isObject()) throw UsageError(name + " must be an object");
  for (const std::string& key : value.getMemberNames()) {
    if (key != "candidates" && key != "settle" && key != "why") {
      throw UsageError(name + ": unknown member \"" + key + "\"");
    }
  }
  Unsettled out;
  // A missing member reads as null from a const value, so absent, null and empty candidates all
  // get the same message.
  const Json::Value& candidates = value["candidates"];
  if (!candidates.isArray() || candidates.empty()) {
    throw UsageError(name + ": \"candidates\" must be a list of versions");
  }
  for (const Json::Value& version : candidates) {
    if (!version.isInt()) {
      throw UsageError(name + ": \"candidates\" must be a list of versions");
    }
    out.candidates.push_back(version.asInt());
  }
  // Each key is paired with the field it fills. Null counts as absent and leaves the string empty,
  // which EntryJson then leaves out.
  for (const auto& [key, text] :
       {std::pair{"settle", &out.settle}, std::pair{"why", &out.why}}) {
    if (value[key].isNull()) continue;
    if (!value[key].isString()) {
      throw UsageError(name + ": \"" + key + "\" must be a string");
    }
    *text = value[key].asString();
  }
  return out;
}

// Exactly two members are required, so a pair with an extra member is refused even when both
// numbers are present.
bool IsReading(const Json::Value& value) {
  if (!value.isObject() || value.size() != 2) return false;
  return value["temperature"].isNumeric() && value["humidity"].isNumeric();
}

// Checks names and JSON types against kCommissioningMembers and stores nothing; ReadEntry copies
// the value once this returns. A further member of an existing kind needs only a row in that
// table.
void CheckCommissioning(const Json::Value& value, const std::string& where) {
  const std::string name = where + ": \"commissioning\"";
  if (!value.isObject()) throw UsageError(name + " must be an object");
  for (const std::string& key : value.getMemberNames()) {
    const CommissioningMember* member = nullptr;
    for (const CommissioningMember& known : kCommissioningMembers) {
      if (key == known.name) member = &known;
    }
    if (member == nullptr) {
      throw UsageError(name + ": unknown member \"" + key + "\"");
    }
    const Json::Value& v = value[key];
    // No kind accepts null, so a commissioning member without a value has to be left out, unlike
    // "settle" and "why" above.
    bool fits = false;
    const char* kind = "";
    switch (member->kind) {
      case CommissioningKind::kText:
        fits = v.isString();
        kind = "a string";
        break;
      case CommissioningKind::kNumber:
        fits = v.isNumeric();
        kind = "a number";
        break;
      case CommissioningKind::kFlag:
        fits = v.isBool();
        kind = "true or false";
        break;
      case CommissioningKind::kPair:
        fits = IsReading(v);
        kind = "{\"temperature\": T, \"humidity\": H}";
        break;
    }
    if (!fits) {
      throw UsageError(name + ": \"" + key + "\" must be " + kind);
    }
  }
}

DeviceEntry ReadEntry(const Json::Value& entry, const std::string& where) {
  if (!entry.isObject()) throw UsageError(where + ": must be an object");
  for (const std::string& key : entry.getMemberNames()) {
    if (!IsEntryKey(key)) {
      throw UsageError(where + ": unknown member \"" + key + "\"");
    }
  }
  DeviceEntry out;
  out.data_id = ReadDataId(entry, where);
  // isMember is also true for an explicit null, so "settings": null is refused, while a missing
  // member keeps the default. "unsettled" and "commissioning" behave the same way.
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
  // A null or missing port becomes an empty string.
  out.port = port.asString();
  // Taken over without a check of their type; a host table that cannot be applied shows up only
  // when BenchDevice::Initialise runs.
  out.emulator = entry["emulator"];
  out.host = entry["host"];
  if (entry.isMember("unsettled")) {
    out.unsettled = ReadUnsettled(entry["unsettled"], where);
  }
  if (entry.isMember("commissioning")) {
    CheckCommissioning(entry["commissioning"], where);
    out.commissioning = entry["commissioning"];
  }
  return out;
}

}  // namespace

// Optional members are written only when set, but "settings" is always there, so the result can
// show a member the file did not have.
Json::Value EntryJson(const DeviceEntry& entry) {
  Json::Value out;
  out["data_id"] = entry.data_id;
  if (!entry.port.empty()) out["port"] = entry.port;
  out["settings"] = entry.settings;
  if (!entry.emulator.isNull()) out["emulator"] = entry.emulator;
  if (!entry.host.isNull()) out["host"] = entry.host;
  if (entry.unsettled) {
    Json::Value& unsettled = out["unsettled"];
    unsettled["candidates"] = Json::Value(Json::arrayValue);
    for (const int version : entry.unsettled->candidates) {
      unsettled["candidates"].append(version);
    }
    if (!entry.unsettled->settle.empty()) {
      unsettled["settle"] = entry.unsettled->settle;
    }
    if (!entry.unsettled->why.empty()) unsettled["why"] = entry.unsettled->why;
  }
  if (!entry.commissioning.isNull()) out["commissioning"] = entry.commissioning;
  return out;
}

std::string CandidatesText(const Unsettled& unsettled) {
  std::string out = unsettled.candidates.size() == 1 ? "version " : "versions ";
  for (size_t i = 0; i < unsettled.candidates.size(); ++i) {
    // The last separator is " and ", earlier ones are commas: {3} gives "version 3", {1, 2}
    // "versions 1 and 2", {1, 2, 3} "versions 1, 2 and 3".
    if (i > 0) out += i + 1 == unsettled.candidates.size() ? " and " : ", ";
    out += std::to_string(unsettled.candidates[i]);
  }
  return out;
}

BenchConfig LoadConfig(const std::string& path) {
  std::string text;
  try {
    text = regular_file::Read("config", path);
  } catch (const std::runtime_error& e) {
    throw UsageError(e.what());
  }
  const Json::Value root = ParseStrictJson(text, path);
  // The object test has to come first, because looking up a name in a JSON array or number is an
  // error in JsonCpp.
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
    // Events and trace lines name a device by its data_id, so two entries sharing one could not be
    // told apart. The later entry is the one reported.
    if (!ids.insert(entry.data_id).second) {
      throw UsageError(where + ": data_id " + std::to_string(entry.data_id) +
                       " is used twice");
    }
    config.devices.push_back(std::move(entry));
  }
  return config;
}

// An empty result means that every entry is settled. Otherwise all open entries are named in one
// message, so the user can settle them in one go.
std::string UnsettledRefusal(const BenchConfig& config) {
  std::string devices;
  size_t count = 0;
  for (const DeviceEntry& entry : config.devices) {
    if (!entry.unsettled) continue;
    // The count is raised while the separator is chosen: the first open entry sees 0 and gets
    // none, later ones get a comma. Two entries read "dev 5 (version 3), dev 7 (versions 1 and
    // 2)".
    devices += (count++ == 0 ? "" : ", ") + std::string("dev ") +
               std::to_string(entry.data_id) + " (" +
               CandidatesText(*entry.unsettled) + ")";
  }
  if (count == 0) return "";
  return "unsettled " + std::string(count == 1 ? "entry: " : "entries: ") +
         devices +
         "; settle each with the command in its \"settle\", or set its "
         "version and remove \"unsettled\"";
}

}  // namespace bench
