/*
 * Checks one device entry and hands back what it finds as a list of warnings, empty when there is
 * nothing to say. CheckEntry passes that one list through the checks in turn: the appSetting keys,
 * then what the alarm mode calls for (a rule file in mode 1, thresholds in modes 3 and 5), the
 * link, and the emulator's profile if the port is emulated. For the link, the rule file and the
 * profile a real reader is run and its exception becomes the warning, while the appSetting texts
 * are put through the C conversion their table row names.
 */
#include "tools/sensor-bench/bench_check.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

#include "config/rule_file.h"
#include "config/threshold_settings.h"
#include "host/stand_in/link_settings.h"
#include "tools/sensor-sim/profile.h"

namespace bench {

namespace {

using Warnings = std::vector<std::string>;

// How the plug-in converts the text of each appSetting key.
enum class Conversion { kAtoi, kAtof, kScanFloat };

struct AppKey {
  const char* name;
  Conversion conversion;
  const char* when_lost;  // what a value that converts to 0 or nothing means
};

// This one table decides both which keys count as known and how each value is tested, so a key
// added here is accepted and checked at once. The third column ends a sentence that begins
// "converts to 0, so" or "converts to nothing, so".
constexpr AppKey kAppKeys[] = {
    {"version", Conversion::kAtoi, "version 0 sends no poll request"},
    {"adjust", Conversion::kAtof, "the temperature offset becomes 0"},
    {"signal_index", Conversion::kAtof, "identifier set 0 is used"},
    {"a", Conversion::kScanFloat, "the humidity gain keeps its default"},
    {"b", Conversion::kScanFloat, "the humidity offset keeps its default"},
    {"ta", Conversion::kScanFloat, "the temperature gain keeps its default"},
    {"tb", Conversion::kScanFloat, "the temperature offset keeps its default"},
    {"sim", Conversion::kAtoi, "simulation stays off"},
    {"b_mode", Conversion::kAtoi, "mode 0 runs only the two basic checks"},
};

// The numeric members of the device's JSON snapshot.
constexpr const char* kSnapshotValues[] = {"温度", "湿度"};

// The match is exact, byte for byte: a blank or another spelling makes a different name. Rule file
// rows and threshold SignalNames both go through it.
bool IsSnapshotValue(const std::string& key) {
  for (const char* value : kSnapshotValues) {
    if (key == value) return true;
  }
  return false;
}

// True when the whole text (blanks aside) is one number.
bool IsWholeNumber(const std::string& text) {
  // strtod skips leading blanks and leaves `end` at the first character it could not use: "12 "
  // passes once the trailing blank is stepped over, "12x" stops at the x and fails.
  const char* begin = text.c_str();
  char* end = nullptr;
  std::strtod(begin, &end);
  // Nothing was converted, as with an empty text or "abc".
  if (end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  return *end == '\0';
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// Warns only when the value is really lost. "abc" read by atof gives 0 and is reported; "1.5x"
// gives 1.5 and is not. The caller has already left out null values.
void CheckAppValue(const AppKey& key, const Json::Value& value, Warnings& out) {
  const std::string where = "appSetting " + Quoted(key.name);
  if (value.isArray() || value.isObject()) {
    out.push_back(where + " is an array or object: InitSetting throws");
    return;
  }
  const std::string text = value.asString();
  // A plain number ends the check here, so a 0 that was meant is not taken for a text that failed
  // to convert.
  if (IsWholeNumber(text)) return;
  bool lost = false;
  switch (key.conversion) {
    case Conversion::kAtoi:
      lost = std::atoi(text.c_str()) == 0;
      break;
    case Conversion::kAtof:
      lost = std::atof(text.c_str()) == 0;
      break;
    case Conversion::kScanFloat: {
      float number = 0;
      // Judged by whether a number was scanned, not by its value: "0abc" scans as 0 and passes,
      // while "abc" scans no item and an empty text gives EOF.
      lost = std::sscanf(text.c_str(), "%f", &number) != 1;
      break;
    }
  }
  if (lost) {
    out.push_back(where + ": the text " + Quoted(text) + " converts to " +
                  (key.conversion == Conversion::kScanFloat ? "nothing" : "0") +
                  ", so " + key.when_lost);
  }
}

void CheckAppSetting(const Json::Value& app, Warnings& out) {
  if (app.isNull()) return;
  if (!app.isObject()) {
    out.push_back("appSetting is not an object: every key keeps its default");
    return;
  }
  for (const std::string& name : app.getMemberNames()) {
    bool known = false;
    for (const AppKey& key : kAppKeys) known = known || name == key.name;
    if (!known) out.push_back("appSetting key " + Quoted(name) + " is unknown");
  }
  for (const AppKey& key : kAppKeys) {
    // A key set to null counts as absent, like one that is not there.
    if (!app[key.name].isNull()) CheckAppValue(key, app[key.name], out);
  }
}

// Mode 1: the rule file the device will find, and what it holds.
void CheckRuleFile(unsigned int data_id, Warnings& out) {
  const std::string id = std::to_string(data_id);
  const std::string model = "general_temp_humid";
  std::string found;
  std::string tried;
  // The first candidate that exists wins, so the order of the list matters. The loop still runs to
  // its end, because the warning names every file tried.
  for (const std::string& name : config::RuleFileCandidates(id, model)) {
    if (found.empty() && ::access(name.c_str(), F_OK) == 0) found = name;
    tried += (tried.empty() ? "" : ", ") + name;
  }
  if (found.empty()) {
    out.push_back("mode 1 without a rule file: none of " + tried +
                  " exists, so no signal row is checked");
    return;
  }
  // A .yaml file found first hides any later candidate, so the check ends here and does not go on
  // to the next name.
  if (config::IsYamlRuleFile(found)) {
    out.push_back("mode 1 finds " + found +
                  " first: a .yaml rule file loads nothing");
    return;
  }
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::ini_parser::read_ini(found, tree);
  } catch (const boost::property_tree::ptree_error& e) {
    out.push_back("rule file " + found + " will not parse: " + e.what());
    return;
  }
  // A section that is missing and one without entries are reported alike, and both sections are
  // looked at even if the first is at fault.
  for (const char* section : {"AI", "ALARM"}) {
    const auto child = tree.get_child_optional(section);
    if (!child || child->empty()) {
      out.push_back("rule file " + found + " has no [" + section +
                    "] entries: InitSetting throws");
    }
  }
  if (const auto ai = tree.get_child_optional("AI")) {
    for (const auto& row : *ai) {
      if (!IsSnapshotValue(row.first)) {
        out.push_back("rule file " + found + ": [AI] row " + Quoted(row.first) +
                      " names no snapshot value");
      }
    }
  }
}

// True for a value that asString can turn into a non-empty text: the number 0 counts, as "0",
// while a missing key, null, "" or a container does not. `entry` must be an object or null, which
// is why the caller tests isObject first.
bool HasText(const Json::Value& entry, const char* key) {
  const Json::Value& value = entry[key];
  return !value.isNull() && !value.isArray() && !value.isObject() &&
         !value.asString().empty();
}

void CheckThresholdEntry(const std::string& name, const Json::Value& entry,
                         Warnings& out) {
  const std::string where = "thresholdSetting " + Quoted(name);
  if (!entry.isObject() || !HasText(entry, "ID") ||
      !HasText(entry, "SignalName")) {
    out.push_back(where + " loads no rule: it needs an ID and a SignalName");
    return;
  }
  const std::string signal = entry["SignalName"].asString();
  if (!IsSnapshotValue(signal)) {
    out.push_back(where + ": SignalName " + Quoted(signal) +
                  " names no snapshot value");
  }
  int rules = 0;
  for (const config::ThresholdKeys& row : config::kThresholdKeys) {
    // A row makes a rule only with its limit, recovery and level all present. A partly filled row
    // is passed over in silence and shows only if no row is complete.
    if (!HasText(entry, row.limit_key) || !HasText(entry, row.recover_key) ||
        !HasText(entry, row.level_key)) {
      continue;
    }
    ++rules;
    const float limit = std::atof(entry[row.limit_key].asString().c_str());
    const float recover = std::atof(entry[row.recover_key].asString().c_str());
    // An upper alarm must recover at or below its limit, a lower one at or above it. With an upper
    // limit of 30, recovery at 28 passes and 32 is reported; equal values pass for both.
    if (row.upper ? recover > limit : recover < limit) {
      out.push_back(where + ": " + row.recover_key + " " +
                    entry[row.recover_key].asString() +
                    " is on the wrong side of " + row.limit_key + " " +
                    entry[row.limit_key].asString() +
                    ", so the alarm would flap");
    }
  }
  if (rules == 0) out.push_back(where + " loads no rule");
}

void CheckThresholds(int mode, const Json::Value& thresholds, Warnings& out) {
  if (!thresholds.isObject() || thresholds.empty()) {
    out.push_back("mode " + std::to_string(mode) +
                  " without a usable thresholdSetting object: no alarm of "
                  "this mode is configured");
    return;
  }
  // Only mode 5 has its entries looked at one by one; for mode 3 it is enough that the object is
  // not empty.
  if (mode != 5) return;
  for (const std::string& name : thresholds.getMemberNames()) {
    CheckThresholdEntry(name, thresholds[name], out);
  }
}

void CheckLink(const Json::Value& link, Warnings& out) {
  if (link.isObject()) {
    for (const std::string& name : link.getMemberNames()) {
      bool known = false;
      for (size_t i = 0; i < standin::kLinkKeyCount; ++i) {
        known = known || name == standin::kLinkKeys[i];
      }
      if (!known) out.push_back("link key " + Quoted(name) + " is unknown");
    }
  }
  // The reader stops at its first bad value, so a link gives at most one warning from here,
  // however many values are wrong.
  try {
    standin::ReadLinkSettings(link);
  } catch (const std::invalid_argument& e) {
    out.push_back(std::string(e.what()) + ": InitSetting throws");
  }
}

// A missing or unusable b_mode means mode 1. A text goes through atoi, so "5x" is mode 5 and "abc"
// is mode 0, for which neither rule file nor thresholds are checked.
int ModeOf(const Json::Value& app) {
  if (!app.isObject()) return 1;
  const Json::Value& mode = app["b_mode"];
  if (mode.isNull() || mode.isArray() || mode.isObject()) return 1;
  return std::atoi(mode.asString().c_str());
}

}  // namespace

std::vector<std::string> CheckEntry(const DeviceEntry& entry) {
  Warnings out;
  // The entry is const, so looking up a missing member gives null and adds nothing. An entry
  // without settings therefore passes through every step as mode 1.
  const Json::Value& app = entry.settings["appSetting"];
  CheckAppSetting(app, out);
  const int mode = ModeOf(app);
  if (mode == 1) CheckRuleFile(entry.data_id, out);
  if (mode == 3 || mode == 5) {
    CheckThresholds(mode, entry.settings["thresholdSetting"], out);
  }
  CheckLink(entry.settings["link"], out);
  if (entry.port == kEmulatedPort) {
    try {
      // Read only for the exception it may throw; the profile itself is dropped.
      sensor_sim::ReadProfile(entry.emulator);
    } catch (const std::invalid_argument& e) {
      out.push_back(e.what());
    }
  }
  return out;
}

}  // namespace bench
