// The rules of a threshold with hysteresis: when an alarm rises and clears,
// and the text of a raised one.
#pragma once

#include <string>

#include "config/threshold_rule.h"
#include "device/alarms/value_text_memo.h"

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

// "当前值31高于阈值:30" for a raised upper alarm, into `text`; a cleared one
// has no text. The limit's text comes from `limit_texts`.
inline void WriteAlarmText(const threshold_rule& rule,
                           const std::string& value_text, bool upper,
                           value_text::ExactMemo& limit_texts,
                           std::string& text) {
  text.clear();
  if (!rule.active) return;
  text.append("当前值");
  text.append(value_text);
  text.append(upper ? "高于阈值:" : "低于阈值:");
  text.append(limit_texts.Of(rule.threshold_value));
}

}  // namespace threshold_rules
