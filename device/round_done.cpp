// End of an acquisition round: stamp, publish, check, batch, save.
#include <cstring>
#include <iostream>

#include <boost/date_time/posix_time/posix_time_types.hpp>

#include "config/threshold_settings.h"
#include "device/general_temp_humid.h"
#include "device/signal_ids.h"

template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::RoundDone() {
  this->data_ready_ = true;
  this->last_update_ = boost::posix_time::second_clock::local_time();
  const PackedTime stamp = get_ttime(this->last_update_);
  std::memcpy(&data_.update_time, &stamp, sizeof(PackedTime));

  this->SMDVDevice::SendSP(TypeId,
                           reinterpret_cast<const unsigned char*>(&data_),
                           kRecordLength, false);
  this->Reset();
  this->round_status_ = 1;
  this->threshold_flag_ = false;
  this->RunCheckThreshold();

  if (b_mode_ == 1) {
    this->GenJsonData();
    std::lock_guard<std::mutex> lock(data_mutex_);
    CheckRuleFileSignals();
  } else if (b_mode_ == 5) {
    this->GenJsonData();
    std::lock_guard<std::mutex> lock(data_mutex_);
    // up, up2 (upper limits), then low, low2 (lower limits).
    const auto maps = ThresholdMaps();
    for (std::size_t i = 0; i < maps.size(); ++i) {
      CheckSignalThresholdMap(*maps[i], config::kThresholdKeys[i].upper);
    }
  }

  std::cout << "rvSize is " << this->pending_rules_.size() << std::endl;
  if (this->SMDVDevice::DoBatchCheckThreshold(this->pending_rules_)) {
    this->threshold_flag_ = true;
  }
  this->SMDVDevice::SaveDeviceHistory(
      reinterpret_cast<const unsigned char*>(&data_), kRecordLength);
  this->pending_rules_.clear();
}

// Each rule-file row names a snapshot value with its signal id and name: the
// value goes to a threshold check under the derived alarm id, and to a change
// report under the signal id. Runs with data_mutex_ held.
template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::CheckRuleFileSignals() {
  for (const auto& [key, row] : ai_rule_map_) {
    const std::string& signal_id = row.first;
    const std::string& signal_name = row.second;
    std::string alarm_id;
    // An id too short to carry the threshold form gives no alarm id.
    if (!signal_ids::ThresholdIdOf(signal_id, alarm_id)) continue;
    const Json::Value& value = json_data_[key];  // adds a null member if absent
    // Only numbers are checked: the time text would make the JSON library
    // throw and end every round before its batch check and history save.
    if (!value.isNumeric()) continue;
    const float reading = value.asFloat();
    this->SMDVDevice::CheckThreshold(alarm_id, signal_name, reading, 1);
    CheckAOReport(alarm_id, signal_id, value.asFloat());
  }
}

template void GeneralTempHumidBase::RoundDone();
template void GeneralTempHumidBase::CheckRuleFileSignals();
