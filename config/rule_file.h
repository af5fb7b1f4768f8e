// The per-device rule file of reporting mode 1: which snapshot values are
// checked and reported under which signal id and name.
#pragma once

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace config {

// The rule-file names a device looks for, relative to the host's working
// directory, best first: the data id before the model, ./ini/ before
// ./ini/varnel/, and in each place ".yaml" before ".ini".
inline std::vector<std::string> RuleFileCandidates(const std::string& id,
                                                   const std::string& model) {
  std::vector<std::string> names;
  for (const char* folder : {"./ini/", "./ini/varnel/"}) {
    for (const std::string* stem : {&id, &model}) {
      for (const char* extension : {".yaml", ".ini"}) {
        names.push_back(folder + *stem + extension);
      }
    }
  }
  return names;
}

// A ".yaml" rule file is selected, which ends the search, but not read.
inline bool IsYamlRuleFile(const std::string& name) {
  const std::string yaml = ".yaml";
  return name.size() >= yaml.size() &&
         name.compare(name.size() - yaml.size(), yaml.size(), yaml) == 0;
}

// The two sections a rule file must hold, each with entries: the signal rows
// and the alarm rows.
inline constexpr char kAiSection[] = "AI";
inline constexpr char kAlarmSection[] = "ALARM";

// Snapshot key -> (signal id, signal name).
using AiRuleMap = std::map<std::string, std::pair<std::string, std::string>>;

// The first candidate that exists, or the empty name.
std::string FindRuleFile(const std::string& id, const std::string& model);

// The rows of one section, key and text, in the order of the file.
using RuleRows = std::vector<std::pair<std::string, std::string>>;

// The two sections of a rule file; a section that is missing or has no
// entries has no rows.
struct RuleSections {
  RuleRows ai;
  RuleRows alarm;
};

// Reads the [AI] and [ALARM] sections of the rule file `name` as the device
// finds them, without requiring either. Errors of the INI reader reach the
// caller.
RuleSections ReadRuleSections(const std::string& name);

// Reads the [AI] rows of the rule file `name` into `ai_rules`, row by row;
// [AI] and [ALARM] must both be there with entries. Errors of the INI reader
// reach the caller, with the rows read before the error kept.
void ReadAiRows(const std::string& name, AiRuleMap& ai_rules);

}  // namespace config
