// Threshold maps with hysteresis: each rule rises at its threshold, clears
// at its recovery value, and its state goes to the host on every reading.
#include <cstdint>

#include "device/alarms/value_text.h"
#include "device/general_temp_humid.h"

namespace {

// One evaluation either raises or clears, never both; equality counts.
bool NextActive(const threshold_rule& rule, float value, bool upper) {
  if (!rule.active) {
    return upper ? value >= rule.threshold_value
                 : value <= rule.threshold_value;
  }
  const bool recovered =
      upper ? value <= rule.recover_value : value >= rule.recover_value;
  return !recovered;
}

}  // namespace

template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::CheckSignalThresholdMap(
    std::map<std::string, threshold_rule>& map, bool upper) {
  const Json::Value& snapshot = json_data_;  // read only: adds no members
  for (auto& [signal_name, rule] : map) {
    const Json::Value* member = snapshot.find(
        signal_name.data(), signal_name.data() + signal_name.size());
    if (member == nullptr || !member->isNumeric()) continue;

    const float value = member->asFloat();
    rule.active = NextActive(rule, value, upper);
    const std::string value_text = value_text::Exact(value);
    const std::string text = rule.active
                                 ? "当前值" + value_text +
                                       (upper ? "高于阈值:" : "低于阈值:") +
                                       value_text::Exact(rule.threshold_value)
                                 : std::string();
    // Unlike the fixed alarm tables: the signal name, then the alarm id.
    this->SMDVDevice::CheckThresholdBool(rule.alarm_level, signal_name,
                                         rule.alarm_id, value_text, text,
                                         rule.active, std::uint16_t{1});
  }
}

template void GeneralTempHumidBase::CheckSignalThresholdMap(
    std::map<std::string, threshold_rule>&, bool);
