// The JSON snapshot of the latest reading, read by name by the rule-file
// rows of mode 1 and the threshold maps of mode 5.
#include <cstdint>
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
  // Built from the record of the last completed round: a rebuild asked for on
  // another thread waits for a round in progress to end (the round itself
  // holds the lock already and rebuilds on its own thread).
  const std::lock_guard<std::recursive_mutex> round_lock(round_mutex_);
  std::lock_guard<std::mutex> lock(data_mutex_);
  // Once per completed round: a rebuild with no round since changes nothing.
  const std::uint64_t round = rounds_completed_.load(std::memory_order_acquire);
  if (round == snapshot_round_) return;

  snapshot_round_ = round;
  json_time_ = last_update_;
  json_data_[snapshot_names::kTemperature] =
      static_cast<double>(data_.temperature);
  json_data_[snapshot_names::kHumidity] = static_cast<double>(data_.humidity);
  const PackedTime stamp = data_.update_time;  // copied out of the record
  json_data_[snapshot_names::kUpdateTime] = TimeText(stamp);
}
