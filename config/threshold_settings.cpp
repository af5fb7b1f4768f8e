// The `thresholdSetting` member of the settings. Mode 3 keeps a name and an
// identifier text per alarm code; mode 5 builds the four threshold maps.
#include "config/threshold_settings.h"

#include <cstddef>
#include <cstdlib>
#include <iostream>
#include <iterator>

#include "config/lenient_json.h"

namespace config {
namespace {

// The parts of a coded alarm's identifier text, each followed by ";", and
// what is printed when one is missing.
struct IdentifierPart {
  const char* key;
  const char* missing_text;
};

constexpr IdentifierPart kIdentifierParts[] = {
    {"NMAlarmID", " NMAlarmID is missing"},
    {"ID", " ID is missing"},
    {"SignalNumber", " SignalNumber is missing"},
};

static_assert(std::size(kThresholdKeys) == std::tuple_size<ThresholdMaps>(),
              "one key row per threshold map");

// The member's text when it is present and not empty.
bool NonEmptyText(const Json::Value& entry, const char* key,
                  std::string& text) {
  const Json::Value* value = lenient::Present(entry, key);
  if (value == nullptr) return false;
  text = lenient::Text(*value);
  return !text.empty();
}

// One rule of a mode-5 entry; a rule whose three keys are not all present
// with text is left out, and the entry's other rules still load.
void ReadThresholdRule(const Json::Value& entry, const std::string& signal_name,
                       const std::string& id, const char* limit_key,
                       const char* recover_key, const char* level_key,
                       const char* suffix, ThresholdMap& map) {
  std::string limit, recover, level;
  if (!NonEmptyText(entry, limit_key, limit) ||
      !NonEmptyText(entry, recover_key, recover) ||
      !NonEmptyText(entry, level_key, level)) {
    return;
  }
  map[signal_name] =
      threshold_rule{id + suffix, static_cast<float>(std::atof(limit.c_str())),
                     static_cast<float>(std::atof(recover.c_str())), false,
                     std::atoi(level.c_str())};
}

}  // namespace

void ReadCodedAlarms(const Json::Value& settings, unsigned int data_id,
                     std::map<std::string, int>& alarm_levels,
                     std::map<std::string, float>& alarm_limits,
                     std::map<std::string, std::string>& alarm_ids,
                     std::map<std::string, std::string>& signal_names) {
  std::cout << "here 1" << std::endl;
  const Json::Value* alarms = lenient::Present(settings, "thresholdSetting");
  if (alarms == nullptr) return;
  std::cout << "here 2" << std::endl;

  for (auto it = alarms->begin(); it != alarms->end(); ++it) {
    const std::string code = it.key().asString();
    std::cout << "here " << code << std::endl;
    // By name, as the settings name their codes: an array throws here.
    const Json::Value& entry = (*alarms)[code];
    if (entry.type() != Json::objectValue) continue;

    if (const Json::Value* name = lenient::Present(entry, "SignalName")) {
      signal_names[code] = lenient::Text(*name);
    }
    std::string identifier;
    for (const IdentifierPart& part : kIdentifierParts) {
      if (const Json::Value* value = lenient::Present(entry, part.key)) {
        identifier += lenient::Text(*value);
      } else {
        std::cout << data_id << part.missing_text << std::endl;
      }
      identifier += ";";
    }
    std::cout << "alarm:" << code << ":" << identifier
              << " level:" << alarm_levels[code]
              << " value:" << alarm_limits[code] << std::endl;
    alarm_ids[code] = identifier;
  }
}

void ReadThresholdMaps(const Json::Value& settings, const ThresholdMaps& maps) {
  for (ThresholdMap* map : maps) map->clear();
  const Json::Value* entries =
      lenient::UsableObject(settings, "thresholdSetting");
  if (entries == nullptr) return;

  for (const Json::Value& entry : *entries) {
    if (entry.type() != Json::objectValue) continue;
    std::string id, signal_name;
    if (!NonEmptyText(entry, "ID", id) ||
        !NonEmptyText(entry, "SignalName", signal_name)) {
      continue;
    }
    for (std::size_t row = 0; row < maps.size(); ++row) {
      const ThresholdKeys& keys = kThresholdKeys[row];
      ReadThresholdRule(entry, signal_name, id, keys.limit_key,
                        keys.recover_key, keys.level_key, keys.suffix,
                        *maps[row]);
    }
  }
}

}  // namespace config
