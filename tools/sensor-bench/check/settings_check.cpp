/*
 * Goes through one entry's settings and collects a warning wherever reading them would lose, cut
 * short or refuse something. CheckEntry drives it: appSetting first, then the rule file or the
 * thresholds, depending on the reporting mode, then the link and, for an emulated port, the
 * emulator's profile. The checks append to one list, and a check returns early when nothing is
 * left for it to look at. Values go through the shared config and link readers rather than a
 * parser of their own, so a change in those readers changes the warnings too.
 */
#include "tools/sensor-bench/check/settings_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <utility>

#include <boost/property_tree/exceptions.hpp>

#include "config/app_setting_keys.h"
#include "config/app_settings.h"
#include "config/reporting_mode.h"
#include "config/rule_file.h"
#include "config/threshold_keys.h"
#include "config/threshold_rule.h"
#include "config/threshold_settings.h"
#include "device/acquisition/sensor_versions.h"
#include "device/model.h"
#include "device/snapshot_names.h"
#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/shared/settings_view.h"
#include "tools/sensor-sim/profile.h"

namespace bench {

namespace {

using Warnings = std::vector<std::string>;

bool IsSnapshotValue(const std::string& key) {
  for (const char* value : snapshot_names::kNumericValues) {
    if (key == value) return true;
  }
  return false;
}

// True when the conversion reads a number and the whole text, trailing
// blanks aside.
bool IsReadWhole(const std::string& text, config::Conversion conversion) {
  size_t end = config::ConsumedLength(text.c_str(), conversion);
  // Nothing was read, so blank or empty text does not pass as whole. Otherwise "12 " is read up to
  // 2, the blank moves the end to 3 and the text is whole, while "12x" stops at 2 of 3.
  if (end == 0) return false;
  while (end < text.size() && (text[end] == ' ' || text[end] == '\t')) ++end;
  return end == text.size();
}

// %g keeps six significant digits and drops trailing zeros, so a half prints as 0.5 and not
// 0.500000.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// True when the text that is no whole number leaves the key without a
// value: 0 for the arithmetic conversions, nothing at all for the scanned
// one.
bool IsLost(const std::string& text, config::Conversion conversion) {
  // Judged by the real number before its truncation, so a text such as
  // "0.5x", which the device truncates to 0, is not reported.
  if (conversion == config::Conversion::kTruncatedReal) {
    // atof gives 0 for a text without a number as well as for a zero with something after it, so
    // "abc" and "0 V" both count as lost.
    return std::atof(text.c_str()) == 0;
  }
  const std::optional<double> number =
      config::ConvertedNumber(text.c_str(), conversion);
  // A zero counts as lost only because CheckAppValue has already let through the texts that are
  // read whole; a plain "0" does not get here.
  return !number || *number == 0;
}

// Warns about the key's value; true when it leaves the key without a value.
bool CheckAppValue(const config::AppSettingKey& key, const Json::Value& value,
                   Warnings& out) {
  const std::string where = "appSetting " + Quoted(key.name);
  // Has to come before asString(), which throws on an array or object.
  if (value.isArray() || value.isObject()) {
    out.push_back(where + " is an array or object: InitSetting throws");
    return true;
  }
  const std::string text = value.asString();
  if (IsReadWhole(text, key.conversion)) return false;
  if (IsLost(text, key.conversion)) {
    const bool scanned = key.conversion == config::Conversion::kScannedFloat;
    out.push_back(where + ": the text " + Quoted(text) + " converts to " +
                  (scanned ? "nothing" : "0") + ", so " + key.when_lost);
    return true;
  }
  // A number was found but text is left over: "12x" is reported as read as 12. The value is still
  // usable, so the key does not count as lost.
  const std::optional<double> number =
      config::ConvertedNumber(text.c_str(), key.conversion);
  out.push_back(where + ": the text " + Quoted(text) +
                " is read only in part, as " + Number(number.value_or(0)));
  return false;
}

// A version the version table has no row for polls nothing.
void CheckVersion(const Json::Value& settings, Warnings& out) {
  const int version = SensorVersion(settings);
  if (acquisition::SensorVersionOf(version).request.kind ==
      acquisition::Request::kNone) {
    out.push_back("appSetting \"version\" " + std::to_string(version) +
                  " is no known sensor version: the device polls nothing");
  }
}

void CheckAppSetting(const Json::Value& settings, Warnings& out) {
  const Json::Value& app = settings["appSetting"];
  // A missing appSetting is no fault; the version check below is skipped with it.
  if (app.isNull()) return;
  if (!app.isObject()) {
    out.push_back("appSetting is not an object: every key keeps its default");
    return;
  }
  // Two passes: this one starts from the config's names to find those the table lacks, the next
  // from the table to check the values of the keys it knows.
  for (const std::string& name : app.getMemberNames()) {
    bool known = false;
    for (const config::AppSettingKey& key : config::kAppSettingKeys) {
      known = known || name == key.name;
    }
    if (!known) out.push_back("appSetting key " + Quoted(name) + " is unknown");
  }
  for (const config::AppSettingKey& key : config::kAppSettingKeys) {
    const Json::Value& value = app[key.name];
    const bool lost = !value.isNull() && CheckAppValue(key, value, out);
    // A version key that is absent is not lost, so whatever SensorVersion makes of its absence is
    // still looked up. A lost one already has its own warning and would only be reported twice.
    if (key.setting == config::AppSetting::kVersion && !lost) {
      CheckVersion(settings, out);
    }
  }
}

// True when the file starts with a UTF-8 byte-order mark. Only a regular
// file is looked at, and the open never waits (a FIFO): the plug-in refuses
// any other, and the reading that follows says so.
bool StartsWithByteOrderMark(const std::string& name) {
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat status {};
  char start[3] = {};
  // Asked of the open descriptor and not of the name, so that the file tested is the one read
  // below.
  const bool regular = ::fstat(fd, &status) == 0 && S_ISREG(status.st_mode);
  // A file shorter than three bytes gives a short read and counts as having no mark.
  const bool whole = regular && ::read(fd, start, sizeof start) == 3;
  ::close(fd);
  return whole && start[0] == '\xEF' && start[1] == '\xBB' &&
         start[2] == '\xBF';
}

// Mode 1: the rule file the device will find, and what it holds.
void CheckRuleFile(unsigned int data_id, const CheckOptions& options,
                   Warnings& out) {
  const std::string id = std::to_string(data_id);
  const std::string found = config::FindRuleFile(id, device_model::kModelName);
  if (found.empty()) {
    // With an error code, a working directory that cannot be determined leaves the path empty
    // instead of throwing out of the check.
    std::error_code error;
    const std::string site = std::filesystem::current_path(error).string();
    std::string line = "mode 1 without a rule file: none found in " + site +
                       ", so no signal row is checked";
    if (options.verbose) {
      std::string tried;
      for (const std::string& name :
           config::RuleFileCandidates(id, device_model::kModelName)) {
        tried += (tried.empty() ? "" : ", ") + name;
      }
      line += " (tried " + tried + ")";
    }
    out.push_back(line);
    return;
  }
  if (config::IsYamlRuleFile(found)) {
    // Ends the check here, since there are no sections to look into.
    out.push_back("mode 1 finds " + found +
                  " first: a .yaml rule file loads nothing");
    return;
  }
  // The INI reader takes a byte-order mark for text of the first line:
  // before "[AI]" it makes a line without '=', which the reader refuses.
  const bool mark = StartsWithByteOrderMark(found);
  const std::string marked =
      "rule file " + found + " starts with a UTF-8 byte-order mark";
  config::RuleSections sections;
  try {
    sections = config::ReadRuleSections(found);
  } catch (const boost::property_tree::ptree_error& e) {
    // When the file has a mark, the warning names it as the cause and adds the parser's message in
    // brackets; otherwise the parser's message stands alone.
    out.push_back(mark ? marked +
                             ", which the INI reader takes for text of its "
                             "first line: the plug-in refuses the file (" +
                             e.what() + ")"
                       : "rule file " + found + " will not parse: " + e.what());
    return;
  }
  // Reached only when the file parsed in spite of the mark, so the rows are still checked below.
  if (mark) {
    out.push_back(marked +
                  ": the INI reader takes it for part of the first "
                  "line's key");
  }
  // Each section is tested on its own, so a file in which both are empty gets two warnings. The
  // pointers refer to the local sections, which outlive the loop.
  const std::pair<const char*, const config::RuleRows*> kRequired[] = {
      {config::kAiSection, &sections.ai},
      {config::kAlarmSection, &sections.alarm}};
  for (const auto& [section, rows] : kRequired) {
    if (rows->empty()) {
      out.push_back("rule file " + found + " has no [" + section +
                    "] entries: InitSetting throws");
    }
  }
  // Only the keys of this section are held against the snapshot names; the alarm rows are tested
  // for presence alone.
  for (const auto& [key, text] : sections.ai) {
    if (!IsSnapshotValue(key)) {
      out.push_back("rule file " + found + ": [" + config::kAiSection +
                    "] row " + Quoted(key) + " names no snapshot value");
    }
  }
}

bool HasText(const Json::Value& entry, const char* key) {
  // The type tests come before asString(), which throws on an array or object. A number counts as
  // text: an ID of 7 reads as "7".
  const Json::Value& value = entry[key];
  return !value.isNull() && !value.isArray() && !value.isObject() &&
         !value.asString().empty();
}

// The entry as the only one of a device's thresholdSetting, without its
// arrays and objects: the reader throws on those, as InitSetting does, and
// the check counts them as no text.
Json::Value SettingsOfEntry(const Json::Value& entry) {
  Json::Value scalars(Json::objectValue);
  for (const std::string& key : entry.getMemberNames()) {
    const Json::Value& value = entry[key];
    if (!value.isArray() && !value.isObject()) scalars[key] = value;
  }
  Json::Value settings;
  // Wrapped in the shape the reader expects, so that the rules it yields can come from this entry
  // alone. The member name is a filler; the warnings use the entry's real name.
  settings["thresholdSetting"]["entry"] = scalars;
  return settings;
}

void CheckThresholdEntry(const std::string& name, const Json::Value& entry,
                         Warnings& out) {
  const std::string where = "thresholdSetting " + Quoted(name);
  // isObject() comes first because looking up a member of a string or number throws.
  if (!entry.isObject() || !HasText(entry, "ID") ||
      !HasText(entry, "SignalName")) {
    out.push_back(where + " loads no rule: it needs an ID and a SignalName");
    return;
  }
  const std::string signal = entry["SignalName"].asString();
  // Only a warning: the entry's limits are still checked below.
  if (!IsSnapshotValue(signal)) {
    out.push_back(where + ": SignalName " + Quoted(signal) +
                  " names no snapshot value");
  }
  // The rules the device loads from this entry: at most one per map.
  std::map<config::ThresholdKind, config::ThresholdMap> maps;
  // The reader fills whichever map the callback returns for a kind. The callback creates that map
  // on first use and must return a reference, or the rules would land in a copy and maps would
  // stay empty.
  config::ReadThresholdMaps(
      SettingsOfEntry(entry),
      [&maps](config::ThresholdKind kind) -> config::ThresholdMap& {
        return maps[kind];
      });
  int rules = 0;
  for (const config::ThresholdKeys& row : config::kThresholdKeys) {
    // A kind the reader never asked for gets an empty map here and is skipped.
    const config::ThresholdMap& map = maps[row.kind];
    if (map.empty()) continue;
    ++rules;
    const threshold_rule& rule = map.begin()->second;
    // An upper limit has to recover at or below itself, a lower one at or above. With an upper
    // limit of 80, a recovery at 85 is reported, while 80 or 75 is not.
    if (row.upper ? rule.recover_value > rule.threshold_value
                  : rule.recover_value < rule.threshold_value) {
      out.push_back(where + ": " + row.recover_key + " " +
                    entry[row.recover_key].asString() +
                    " is on the wrong side of " + row.limit_key + " " +
                    entry[row.limit_key].asString() +
                    ", so the alarm would flap");
    }
  }
  // The entry has its ID and SignalName, but the reader filled no map from it.
  if (rules == 0) out.push_back(where + " loads no rule");
}

void CheckThresholds(int mode, const Json::Value& thresholds, Warnings& out) {
  if (!thresholds.isObject() || thresholds.empty()) {
    out.push_back("mode " + std::to_string(mode) +
                  " without a usable thresholdSetting object: no alarm of "
                  "this mode is configured");
    return;
  }
  // The other mode that gets here is checked only for having a non-empty object; its entries are
  // not looked into.
  if (mode != config::kThresholdMapMode) return;
  for (const std::string& name : thresholds.getMemberNames()) {
    CheckThresholdEntry(name, thresholds[name], out);
  }
}

void CheckLink(const Json::Value& link, Warnings& out) {
  // A link that is not an object has no names to compare and goes straight to the reader, which
  // decides whether it is acceptable.
  if (link.isObject()) {
    for (const std::string& name : link.getMemberNames()) {
      bool known = false;
      for (size_t i = 0; i < standin::kLinkKeyCount; ++i) {
        known = known || name == standin::kLinkKeys[i];
      }
      if (!known) out.push_back("link key " + Quoted(name) + " is unknown");
    }
  }
  try {
    // The settings read are dropped, as only the exception matters. It ends the reading, so at
    // most one bad value is named each time.
    standin::ReadLinkSettings(link);
  } catch (const std::invalid_argument& e) {
    out.push_back(std::string(e.what()) + ": InitSetting throws");
  }
}

}  // namespace

std::vector<std::string> CheckEntry(const DeviceEntry& entry,
                                    const CheckOptions& options) {
  Warnings out;
  CheckAppSetting(entry.settings, out);
  const int mode = ReportingModeOf(entry.settings);
  // The mode picks the alarm source to check. A mode that is none of the three named here gets no
  // alarm check, but its link is still checked.
  if (mode == config::kSignalTableMode) {
    CheckRuleFile(entry.data_id, options, out);
  }
  if (mode == config::kCodedAlarmMode || mode == config::kThresholdMapMode) {
    CheckThresholds(mode, entry.settings["thresholdSetting"], out);
  }
  CheckLink(entry.settings["link"], out);
  // The profile is read only for an entry on an emulated port; on any other port a bad one goes
  // unmentioned.
  if (entry.port == kEmulatedPort ||
      entry.port.rfind(kEmulatedBusPrefix, 0) == 0) {
    try {
      sensor_sim::ReadProfile(entry.emulator);
    } catch (const std::invalid_argument& e) {
      out.push_back(e.what());
    }
  }
  return out;
}

}  // namespace bench
