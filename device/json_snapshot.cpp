// The JSON snapshot of the latest reading, read by name by the rule-file
// rows of mode 1 and the threshold maps of mode 5.
#include <bit>
#include <charconv>
#include <cstdint>
#include <string_view>

#include "device/general_temp_humid.h"
#include "device/snapshot_names.h"

namespace {

// "65535-255-255 255:255:255" and room to spare.
constexpr std::size_t kLongestTimeText = 32;

// "2024-3-5 7:4:9": plain decimal numbers, no leading zeros. Returns the
// text's end in `text`, which holds the longest one.
char* WriteTimeText(const PackedTime& time, char (&text)[kLongestTimeText]) {
  char* at = text;
  // Each number leaves room for the separator after it.
  char* const last = text + sizeof text - 1;
  const auto number = [&](unsigned value, char after) {
    at = std::to_chars(at, last, value).ptr;
    if (after != '\0' && at != last) *at++ = after;
  };
  number(time.year, '-');
  number(time.month, '-');
  number(time.day, ' ');
  number(time.hour, ':');
  number(time.minute, ':');
  number(time.second, '\0');
  return at;
}

// Whether `member` holds the text [begin, end) already.
bool HoldsText(const Json::Value& member, const char* begin, const char* end) {
  const char* held_begin = nullptr;
  const char* held_end = nullptr;
  return member.isString() && member.getString(&held_begin, &held_end) &&
         std::string_view(held_begin,
                          static_cast<std::size_t>(held_end - held_begin)) ==
             std::string_view(begin, static_cast<std::size_t>(end - begin));
}

// Writes `value` into `member` unless it holds those very bits already (a
// reading that did not change since the last round).
void WriteNumber(Json::Value& member, double value) {
  if (member.type() == Json::realValue &&
      std::bit_cast<std::uint64_t>(member.asDouble()) ==
          std::bit_cast<std::uint64_t>(value)) {
    return;
  }
  member = value;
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
  // The three members are found by name once, and again only when the
  // snapshot changed shape; the values are written in place.
  if (!snapshot_members_known_ ||
      SnapshotShape::Of(json_data_) != snapshot_members_shape_) {
    snapshot_temperature_ = &json_data_[snapshot_names::kTemperature];
    snapshot_humidity_ = &json_data_[snapshot_names::kHumidity];
    snapshot_update_time_ = &json_data_[snapshot_names::kUpdateTime];
    snapshot_members_shape_ = SnapshotShape::Of(json_data_);
    snapshot_members_known_ = true;
  }
  WriteNumber(*snapshot_temperature_, static_cast<double>(data_.temperature));
  WriteNumber(*snapshot_humidity_, static_cast<double>(data_.humidity));
  const PackedTime stamp = data_.update_time;  // copied out of the record
  char text[kLongestTimeText];
  const char* const end = WriteTimeText(stamp, text);
  // Within one second the text stays as it is: no new string value.
  if (!HoldsText(*snapshot_update_time_, text, end)) {
    *snapshot_update_time_ = Json::Value(text, end);
  }
}
