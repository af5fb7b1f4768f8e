// What an alarm the bench shows was decided on: the value the device
// checked and the limit it checked it against. The device's host call
// carries its texts only, so the value is read from them (a threshold's
// value text, or the number the alarm text ends with) and the limit from
// the device's config: the threshold of its entry for thresholds with
// hysteresis (the value it rises at, and the recovery value it clears at),
// the host's limit table of its code for the fixed alarm tables.
#pragma once

#include <map>
#include <optional>
#include <string>

#include <json/value.h>

namespace bench {

class AlarmFigures {
 public:
  // `settings`: the device's InitSetting settings; `host_tables`: its
  // entry's "host" member.
  AlarmFigures(const Json::Value& settings, const Json::Value& host_tables);

  // The value of a CheckThresholdBool call's `texts`, if they hold one.
  static std::optional<double> ValueOf(const Json::Value& texts);
  // The limit alarm `id` was raised at, or cleared at when `raised` is
  // false; none for an alarm the config gives no limit.
  std::optional<double> LimitOf(const std::string& id, bool raised) const;

 private:
  struct Threshold {
    double rises_at;
    double clears_at;
  };
  std::map<std::string, Threshold> thresholds_;  // by alarm id
  Json::Value host_limits_;
};

}  // namespace bench
