/*
 * Copies a JSON object of up to three tables into a device's alarm levels, alarm limits and
 * change-report settings. ApplyHostTables first rejects unknown table names, then checks and
 * stores entry by entry, reaching the protected maps through TableAccess. Entries are merged: ids
 * the JSON does not mention keep what the device held. Bad input leaves as std::invalid_argument
 * naming the path to the value.
 */
#include "host/stand_in/host_tables.h"

#include <stdexcept>
#include <string>

namespace standin {

namespace {

// Reaches the host's protected tables, as the host's own code does.
struct TableAccess : SMDVDevice {
  static std::map<std::string, int>& Levels(SMDVDevice& device) {
    // The member pointer must be named through the derived class for protected access to be
    // allowed, but its type belongs to SMDVDevice, so it applies to any device without a cast.
    return device.*(&TableAccess::alarm_level_map_);
  }
  static std::map<std::string, float>& Limits(SMDVDevice& device) {
    return device.*(&TableAccess::alarm_limit_map_);
  }
  static std::map<std::string, BAOSetting>& AoSettings(SMDVDevice& device) {
    return device.*(&TableAccess::ao_settings_);
  }
};

using Setting = SMDVDevice::BAOSetting;

// The members of a change-report setting: flags and numbers.
struct FlagKey {
  const char* name;
  bool Setting::*member;
};
struct FloatKey {
  const char* name;
  float Setting::*member;
};

// These rows drive both the key check and the reading, so a member added here is accepted and
// stored with no other change.
constexpr FlagKey kFlagKeys[] = {
    {"absolute_enabled", &Setting::absolute_enabled},
    {"percent_enabled", &Setting::percent_enabled},
    {"periodic_enabled", &Setting::periodic_enabled},
};
constexpr FloatKey kFloatKeys[] = {
    {"absolute_delta", &Setting::absolute_delta},
    {"percent_delta", &Setting::percent_delta},
    {"period_minutes", &Setting::period_minutes},
    {"last_value", &Setting::last_value},
};
// Kept out of kFloatKeys because the field is an integer: as a float, 1700000001 would round to
// 1700000000.
constexpr const char* kLastReportTime = "last_report_time";

// The member names of a change-report setting.
bool IsAoSettingKey(const std::string& key) {
  for (const FlagKey& flag : kFlagKeys) {
    if (key == flag.name) return true;
  }
  for (const FloatKey& number : kFloatKeys) {
    if (key == number.name) return true;
  }
  return key == kLastReportTime;
}

[[noreturn]] void Bad(const std::string& where, const std::string& why) {
  throw std::invalid_argument("host \"" + where + "\": " + why);
}

const Json::Value& ObjectMember(const Json::Value& tables, const char* name) {
  const Json::Value& member = tables[name];
  // An absent table reads as null and passes; its member list is then empty, so the caller's loop
  // does nothing.
  if (!member.isNull() && !member.isObject()) Bad(name, "must be an object");
  return member;
}

// `setting` comes in as a copy of the current values, and members that are absent or null keep
// them: {"percent_delta": 5} changes that one number.
Setting ReadAoSetting(const Json::Value& value, const std::string& where,
                      Setting setting) {
  if (!value.isObject()) Bad(where, "must be an object");
  for (const std::string& key : value.getMemberNames()) {
    if (!IsAoSettingKey(key)) Bad(where + "." + key, "is not a setting");
  }
  for (const FlagKey& key : kFlagKeys) {
    const Json::Value& flag = value[key.name];
    if (flag.isNull()) continue;
    if (!flag.isBool()) Bad(where + "." + key.name, "must be true or false");
    setting.*key.member = flag.asBool();
  }
  for (const FloatKey& key : kFloatKeys) {
    const Json::Value& number = value[key.name];
    if (number.isNull()) continue;
    if (!number.isNumeric()) Bad(where + "." + key.name, "must be a number");
    setting.*key.member = number.asFloat();
  }
  const Json::Value& time = value[kLastReportTime];
  if (!time.isNull()) {
    // Negative, fractional or over-32-bit times are refused here, before asUInt converts.
    if (!time.isUInt()) {
      Bad(where + "." + kLastReportTime, "must be seconds since the epoch");
    }
    setting.last_report_time = time.asUInt();
  }
  return setting;
}

}  // namespace

void ApplyHostTables(SMDVDevice& device, const Json::Value& tables) {
  if (tables.isNull()) return;
  if (!tables.isObject()) Bad("host", "must be an object");
  // Runs before any table is touched, so a misspelt table name changes nothing on the device.
  for (const std::string& key : tables.getMemberNames()) {
    if (key != "alarm_level" && key != "alarm_limit" && key != "ao_settings") {
      Bad(key, "is not a host table");
    }
  }
  const Json::Value& levels = ObjectMember(tables, "alarm_level");
  for (const std::string& id : levels.getMemberNames()) {
    if (!levels[id].isInt()) Bad("alarm_level." + id, "must be an integer");
    TableAccess::Levels(device)[id] = levels[id].asInt();
  }
  const Json::Value& limits = ObjectMember(tables, "alarm_limit");
  for (const std::string& id : limits.getMemberNames()) {
    if (!limits[id].isNumeric()) Bad("alarm_limit." + id, "must be a number");
    TableAccess::Limits(device)[id] = limits[id].asFloat();
  }
  const Json::Value& ao = ObjectMember(tables, "ao_settings");
  auto& settings = TableAccess::AoSettings(device);
  for (const std::string& id : ao.getMemberNames()) {
    // For a new id, settings[id] creates an entry with BAOSetting's defaults, which the JSON then
    // overlays.
    settings[id] = ReadAoSetting(ao[id], "ao_settings." + id, settings[id]);
  }
}

}  // namespace standin
