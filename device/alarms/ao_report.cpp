// Analog change reporting: a value goes to the host when it moved far enough
// from the last report, or when the report period has passed.
#include <cstdint>
#include <ctime>

#include "device/alarms/change_report_rules.h"
#include "device/general_temp_humid.h"

template <typename Data, typename Protocol, int TypeId>
bool UniDataDevice<Data, Protocol, TypeId>::CheckAOReport(
    const std::string& threshold_id, const std::string& signal_id,
    float value) {
  auto& settings = this->ao_settings_;
  auto entry = settings.find(signal_id);
  if (entry == settings.end()) {
    // A signal without settings of its own starts from a copy of its
    // threshold id's settings, last report included, and keeps it.
    const auto fallback = settings.find(threshold_id);
    if (fallback == settings.end()) return false;
    entry = settings.emplace(signal_id, fallback->second).first;
  }
  SMDVDevice::BAOSetting& setting = entry->second;

  bool reported = false;
  if (setting.absolute_enabled) {
    reported = change_report::AbsoluteRuleFires(setting, value) || reported;
  }
  if (setting.percent_enabled) {
    reported = change_report::PercentRuleFires(setting, value) || reported;
  }
  if (setting.periodic_enabled) {
    const auto now = static_cast<std::int64_t>(std::time(nullptr));
    reported = change_report::PeriodicRuleFires(setting, now) || reported;
  }
  if (!reported) return false;

  setting.last_value = value;
  setting.last_report_time = static_cast<std::uint32_t>(std::time(nullptr));
  this->SMDVDevice::CheckAOReport(signal_id, value);
  return true;
}

template bool GeneralTempHumidBase::CheckAOReport(const std::string&,
                                                  const std::string&, float);
