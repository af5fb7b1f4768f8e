// The per-device rule file of reporting mode 1: which snapshot values are
// checked and reported under which signal id and name.
#pragma once

#include <map>
#include <string>
#include <utility>

namespace config {

// Snapshot key -> (signal id, signal name).
using AiRuleMap = std::map<std::string, std::pair<std::string, std::string>>;

// Finds the rule file of the device under ./ini/ and reads its [AI] rows
// into `ai_rules`. Errors of the INI reader reach the caller.
void ReadRuleFile(unsigned int data_id, const std::string& model,
                  AiRuleMap& ai_rules);

}  // namespace config
