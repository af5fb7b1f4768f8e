// The `thresholdSetting` member of the settings. Mode 3 keeps a name and an
// identifier text per alarm code; mode 5 builds the four threshold maps.
#include "config/threshold_settings.h"

#include <cstdlib>
#include <sstream>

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

// The lines of the coded-alarm reader.
constexpr char kStartedLine[] = "here 1\n";
constexpr char kFoundLine[] = "here 2\n";
constexpr char kCodePrefix[] = "here ";
constexpr char kSummaryPrefix[] = "alarm:";

// Each line reaches the reader at once.
void Note(diagnostics::Sink& notes, const std::string& line) {
  notes.Write(line, diagnostics::Flush::kNow);
}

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
                       const std::string& id, const ThresholdKeys& keys,
                       ThresholdMap& map) {
  std::string limit, recover, level;
  if (!NonEmptyText(entry, keys.limit_key, limit) ||
      !NonEmptyText(entry, keys.recover_key, recover) ||
      !NonEmptyText(entry, keys.level_key, level)) {
    return;
  }
  map[signal_name] = threshold_rule{
      id + keys.suffix, static_cast<float>(std::atof(limit.c_str())),
      static_cast<float>(std::atof(recover.c_str())), false,
      std::atoi(level.c_str())};
}

}  // namespace

void ReadCodedAlarms(const Json::Value& settings, unsigned int data_id,
                     std::map<std::string, int>& host_levels,
                     std::map<std::string, float>& host_limits,
                     CodedAlarms& alarms, diagnostics::Sink& notes) {
  Note(notes, kStartedLine);
  const Json::Value* entries = lenient::Present(settings, "thresholdSetting");
  if (entries == nullptr) return;
  Note(notes, kFoundLine);

  for (auto it = entries->begin(); it != entries->end(); ++it) {
    const std::string code = it.key().asString();
    Note(notes, kCodePrefix + code + "\n");
    // By name, as the settings name their codes: an array throws here.
    const Json::Value& entry = (*entries)[code];
    if (entry.type() != Json::objectValue) continue;

    if (const Json::Value* name = lenient::Present(entry, "SignalName")) {
      alarms[code].signal_name = lenient::Text(*name);
    }
    std::string identifier;
    for (const IdentifierPart& part : kIdentifierParts) {
      if (const Json::Value* value = lenient::Present(entry, part.key)) {
        identifier += lenient::Text(*value);
      } else {
        Note(notes, std::to_string(data_id) + part.missing_text + "\n");
      }
      identifier += ";";
    }
    alarms[code].identifier = identifier;

    // The host learns of every configured code: a code it had no level or
    // limit for gets level 0 (off) and limit 0 now, and the host lists it
    // from then on.
    const int level = host_levels.try_emplace(code, 0).first->second;
    const float limit = host_limits.try_emplace(code, 0.0f).first->second;
    std::ostringstream line;
    line << kSummaryPrefix << code << ":" << identifier << " level:" << level
         << " value:" << limit << "\n";
    Note(notes, line.str());
  }
}

void ReadThresholdMaps(
    const Json::Value& settings,
    const std::function<ThresholdMap&(ThresholdKind)>& map_of) {
  for (const ThresholdKeys& keys : kThresholdKeys) map_of(keys.kind).clear();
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
    for (const ThresholdKeys& keys : kThresholdKeys) {
      ReadThresholdRule(entry, signal_name, id, keys, map_of(keys.kind));
    }
  }
}

}  // namespace config
