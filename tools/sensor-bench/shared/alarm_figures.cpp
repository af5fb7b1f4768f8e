#include "tools/sensor-bench/shared/alarm_figures.h"

#include <charconv>
#include <exception>

#include "config/reporting_mode.h"
#include "config/threshold_settings.h"
#include "tools/sensor-bench/shared/settings_view.h"

namespace bench {

namespace {

// The whole of `text` as a number, or none.
std::optional<double> WholeNumber(const std::string& text) {
  double value = 0;
  const char* end = text.data() + text.size();
  const auto [stop, error] = std::from_chars(text.data(), end, value);
  if (text.empty() || error != std::errc() || stop != end) return std::nullopt;
  return value;
}

// The number `text` ends with: the alarm texts of the fixed tables put the
// value last ("温度 当前值:31.5", "0170100;911143000001;1;31.5").
std::optional<double> TrailingNumber(const std::string& text) {
  const size_t start = text.find_last_not_of("0123456789.-");
  return WholeNumber(start == std::string::npos ? text
                                                : text.substr(start + 1));
}

}  // namespace

AlarmFigures::AlarmFigures(const Json::Value& settings,
                           const Json::Value& host_tables)
    : host_limits_(host_tables.isObject() ? host_tables["alarm_limit"]
                                          : Json::Value()) {
  if (ReportingModeOf(settings) != config::kThresholdMapMode) return;
  std::map<config::ThresholdKind, config::ThresholdMap> maps;
  try {
    config::ReadThresholdMaps(
        settings, [&](config::ThresholdKind kind) -> config::ThresholdMap& {
          return maps[kind];
        });
  } catch (const std::exception&) {
    return;  // settings the device refuses: no limits to show
  }
  for (const auto& [kind, map] : maps) {
    for (const auto& [signal, rule] : map) {
      thresholds_[rule.alarm_id] = {rule.threshold_value, rule.recover_value};
    }
  }
}

std::optional<double> AlarmFigures::ValueOf(const Json::Value& texts) {
  if (!texts.isArray() || texts.size() < 4) return std::nullopt;
  // A threshold's call has the value's own text third; the fixed tables'
  // have the alarm's name there and the value at the end of the fourth.
  if (const auto value = WholeNumber(texts[2].asString())) return value;
  return TrailingNumber(texts[3].asString());
}

std::optional<double> AlarmFigures::LimitOf(const std::string& id,
                                            bool raised) const {
  if (const auto found = thresholds_.find(id); found != thresholds_.end()) {
    return raised ? found->second.rises_at : found->second.clears_at;
  }
  if (host_limits_.isObject() && host_limits_[id].isNumeric()) {
    return host_limits_[id].asDouble();
  }
  return std::nullopt;
}

}  // namespace bench
