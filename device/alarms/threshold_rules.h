// The rules of a threshold with hysteresis: when an alarm rises and clears,
// and the text of a raised one.
#pragma once

#include <string>

#include "config/threshold_rule.h"
#include "device/alarms/value_text.h"

namespace threshold_rules {

// One evaluation either raises or clears, never both; equality counts.
inline bool NextActive(const threshold_rule& rule, float value, bool upper) {
  if (!rule.active) {
    return upper ? value >= rule.threshold_value
                 : value <= rule.threshold_value;
  }
  const bool recovered =
      upper ? value <= rule.recover_value : value >= rule.recover_value;
  return !recovered;
}

// "当前值31高于阈值:30" for a raised upper alarm; a cleared one has no text.
inline std::string AlarmText(const threshold_rule& rule,
                             const std::string& value_text, bool upper) {
  if (!rule.active) return std::string();
  return "当前值" + value_text + (upper ? "高于阈值:" : "低于阈值:") +
         value_text::Exact(rule.threshold_value);
}

}  // namespace threshold_rules
