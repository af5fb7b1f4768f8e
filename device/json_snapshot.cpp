// The JSON snapshot of the latest reading, read by name by the rule-file
// rows of mode 1 and the threshold maps of mode 5.
#include <string>

#include "device/general_temp_humid.h"
#include "device/snapshot_names.h"

namespace {

// "2024-3-5 7:4:9": plain decimal numbers, no leading zeros.
std::string TimeText(const PackedTime& time) {
  return std::to_string(time.year) + "-" + std::to_string(time.month) + "-" +
         std::to_string(time.day) + " " + std::to_string(time.hour) + ":" +
         std::to_string(time.minute) + ":" + std::to_string(time.second);
}

}  // namespace

void GeneralTempHumid::GenJsonData() {
  std::lock_guard<std::mutex> lock(data_mutex_);
  // Rounds are stamped to the whole second: a second round within the same
  // second leaves the snapshot as it was.
  if (last_update_ == json_time_) return;

  json_time_ = last_update_;
  json_data_[snapshot_names::kTemperature] =
      static_cast<double>(data_.temperature);
  json_data_[snapshot_names::kHumidity] = static_cast<double>(data_.humidity);
  const PackedTime stamp = data_.update_time;  // copied out of the record
  json_data_[snapshot_names::kUpdateTime] = TimeText(stamp);
}
