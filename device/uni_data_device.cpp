// The record layer of the device: cache loading, the end of a round, change
// reports and threshold maps (its settings: uni_data_settings.cpp).
#include "device/uni_data_device.h"

#include <cstdint>
#include <cstring>
#include <ctime>

#include <boost/date_time/posix_time/posix_time_types.hpp>
#include <boost/lexical_cast.hpp>

#include "config/app_settings.h"
#include "config/threshold_settings.h"
#include "device/alarms/change_report_rules.h"
#include "device/alarms/threshold_rules.h"
#include "device/alarms/value_text.h"
#include "device/diagnostic_texts.h"
#include "device/general_temp_humid_data.h"
#include "device/signal_ids.h"
#include "device/snapshot_names.h"
#include "host/sp_modbus.h"

namespace texts = diagnostic_texts;
using diagnostics::Flush;

template <typename Data, typename Protocol, int TypeId>
config::ThresholdMap& UniDataDevice<Data, Protocol, TypeId>::ThresholdMapOf(
    config::ThresholdKind kind) {
  switch (kind) {
    case config::ThresholdKind::kUp:
      return up_threshold_map_;
    case config::ThresholdKind::kUp2:
      return up2_threshold_map_;
    case config::ThresholdKind::kLow:
      return low_threshold_map_;
    case config::ThresholdKind::kLow2:
      return low2_threshold_map_;
  }
  return up_threshold_map_;  // unreachable: the switch names every kind
}

// Restoring a reading from the host's cache runs a full round with it.
template <typename Data, typename Protocol, int TypeId>
bool UniDataDevice<Data, Protocol, TypeId>::LoadFromCache(
    const unsigned char* data, int len) {
  const auto round = HoldRound();
  if (data == nullptr || len != kRecordLength) return false;
  std::memcpy(&data_, data, sizeof(Data));
  this->data_ready_ = true;
  this->RoundDone();
  return true;
}

// The host's string form narrows the length to an int before comparing it;
// here the whole length is compared, so that no longer string passes.
template <typename Data, typename Protocol, int TypeId>
bool UniDataDevice<Data, Protocol, TypeId>::LoadFromCache(
    const std::string& bytes) {
  if (!IsRecordLength(bytes.size())) return false;
  return this->LoadFromCache(
      reinterpret_cast<const unsigned char*>(bytes.data()), kRecordLength);
}

// End of an acquisition round: stamp, publish, check, batch, save.
template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::RoundDone() {
  const auto round = HoldRound();
  this->data_ready_ = true;
  this->last_update_ = clock_->LocalTime();
  rounds_completed_.fetch_add(1, std::memory_order_release);
  // The reading is ready before the host packs its stamp: when get_ttime
  // throws, value queries still serve it, with the record's previous stamp.
  // Otherwise the record is published once, stamped, so a query never sees
  // this round's values beside the last round's stamp.
  const auto taken = clock_->Monotonic();
  PackedTime stamp;
  try {
    stamp = get_ttime(this->last_update_);
  } catch (...) {
    published_.Publish({data_, taken});
    throw;
  }
  std::memcpy(&data_.update_time, &stamp, sizeof(PackedTime));
  published_.Publish({data_, taken});

  this->SMDVDevice::SendSP(TypeId,
                           reinterpret_cast<const unsigned char*>(&data_),
                           kRecordLength, false);
  this->Reset();
  this->round_status_ = 1;
  this->threshold_flag_ = false;
  this->RunCheckThreshold();

  if (b_mode_ == config::kSignalTableMode) {
    this->GenJsonData();
    std::lock_guard<std::mutex> lock(data_mutex_);
    CheckRuleFileSignals();
  } else if (b_mode_ == config::kThresholdMapMode) {
    this->GenJsonData();
    std::lock_guard<std::mutex> lock(data_mutex_);
    const SnapshotShape shape = SnapshotShape::Of(json_data_);
    for (const config::ThresholdKeys& keys : config::kThresholdKeys) {
      CheckSignalThresholdMap(ThresholdMapOf(keys.kind), keys.upper, shape);
    }
  }

  SayNumbered(texts::kPendingRules,
              static_cast<long long>(this->pending_rules_.size()), Flush::kNow);
  if (this->SMDVDevice::DoBatchCheckThreshold(this->pending_rules_)) {
    this->threshold_flag_ = true;
  }
  this->SMDVDevice::SaveDeviceHistory(
      reinterpret_cast<const unsigned char*>(&data_), kRecordLength);
  this->pending_rules_.clear();
}

// Each rule-file row names a snapshot value with its signal id and name: the
// value goes to a threshold check under the derived alarm id, and to a change
// report under the signal id. Runs with data_mutex_ held. The rows are
// walked by name once, and again whenever the rule table or the snapshot
// changes shape; in between, a round visits only the rows whose value can be
// a number, so rows naming nothing cost a round nothing.
template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::CheckRuleFileSignals() {
  const RuleWalkShape shape{ai_rule_map_.size(), SnapshotShape::Of(json_data_)};
  if (rule_walk_shape_ == shape) {
    for (const ResolvedRuleRow& row : resolved_rule_rows_) {
      const Json::Value& value = *row.value;
      if (!value.isNumeric()) continue;
      const float reading = value.asFloat();
      this->SMDVDevice::CheckThreshold(row.alarm_id, row.signal_name, reading,
                                       1);
      CheckAOReport(row.alarm_id, row.signal_id, value.asFloat());
    }
    return;
  }

  rule_walk_shape_ = RuleWalkShape{};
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
  ResolveRuleRows();
}

// After a walk by name, which left every row's member in the snapshot: the
// rows whose value is a number now, or is one of the readings the snapshot
// is rebuilt with, in key order.
template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::ResolveRuleRows() {
  resolved_rule_rows_.clear();
  for (const auto& [key, row] : ai_rule_map_) {
    std::string alarm_id;
    if (!signal_ids::ThresholdIdOf(row.first, alarm_id)) continue;
    const Json::Value* value =
        json_data_.find(key.data(), key.data() + key.size());
    if (value == nullptr) return;  // not walked: resolved next round
    bool reading = value->isNumeric();
    for (const char* name : snapshot_names::kNumericValues) {
      reading = reading || key == name;
    }
    if (reading) {
      resolved_rule_rows_.push_back({alarm_id, row.first, row.second, value});
    }
  }
  rule_walk_shape_ =
      RuleWalkShape{ai_rule_map_.size(), SnapshotShape::Of(json_data_)};
}

// Analog change reporting: a value goes to the host when it moved far enough
// from the last report, or when the report period has passed.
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

// Threshold maps with hysteresis: each rule rises at its threshold, clears
// at its recovery value, and its state goes to the host on every reading.
// The rules evaluated are those whose signal is a number in the snapshot, in
// the order of their names; both sides are ordered by the same byte-wise
// comparison, so the smaller one is walked and the other looked up, and a
// map of many signals that the snapshot lacks costs only its lookups.
template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::CheckSignalThresholdMap(
    config::ThresholdMap& map, bool upper) {
  CheckSignalThresholdMap(map, upper, SnapshotShape::Of(json_data_));
}

// `shape` is the snapshot's shape now: evaluating rules changes no member,
// so a round takes it once for its four maps.
template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::CheckSignalThresholdMap(
    config::ThresholdMap& map, bool upper, const SnapshotShape& shape) {
  const Json::Value& snapshot = json_data_;  // read only: adds no members
  const auto evaluate = [&](const std::string& signal_name,
                            threshold_rule& rule, const Json::Value& member) {
    const float value = member.asFloat();
    rule.active = threshold_rules::NextActive(rule, value, upper);
    const std::string value_text = exact_texts_.Of(value);
    threshold_rules::WriteAlarmText(rule, value_text, upper, exact_texts_,
                                    alarm_text_);
    // Unlike the fixed alarm tables: the signal name, then the alarm id.
    this->SMDVDevice::CheckThresholdBool(rule.alarm_level, signal_name,
                                         rule.alarm_id, value_text, alarm_text_,
                                         rule.active, std::uint16_t{1});
  };

  // The device's own maps keep the rules a round evaluates, found once and
  // again whenever the map or the snapshot changes shape.
  ThresholdWalk* const walk = ThresholdWalkOf(map);
  if (walk != nullptr && walk->rules == map.size() && walk->snapshot == shape) {
    for (const ResolvedThresholdRule& resolved : walk->resolved) {
      if (resolved.member->isNumeric()) {
        evaluate(*resolved.signal_name, *resolved.rule, *resolved.member);
      }
    }
    return;
  }

  if (snapshot.isObject() && snapshot.size() < map.size()) {
    std::string signal_name;
    for (auto member = snapshot.begin(); member != snapshot.end(); ++member) {
      if (!member->isNumeric()) continue;
      const char* name_end = nullptr;
      const char* name = member.memberName(&name_end);
      signal_name.assign(name, static_cast<std::size_t>(name_end - name));
      const auto rule = map.find(signal_name);
      if (rule != map.end()) evaluate(rule->first, rule->second, *member);
    }
  } else {
    for (auto& [signal_name, rule] : map) {
      const Json::Value* member = snapshot.find(
          signal_name.data(), signal_name.data() + signal_name.size());
      if (member == nullptr || !member->isNumeric()) continue;
      evaluate(signal_name, rule, *member);
    }
  }
  if (walk != nullptr) ResolveThresholdWalk(map, *walk);
}

// The device's own map's walk, made on first use; none for another map.
template <typename Data, typename Protocol, int TypeId>
typename UniDataDevice<Data, Protocol, TypeId>::ThresholdWalk*
UniDataDevice<Data, Protocol, TypeId>::ThresholdWalkOf(
    const config::ThresholdMap& map) {
  for (const config::ThresholdKeys& keys : config::kThresholdKeys) {
    if (&map != &ThresholdMapOf(keys.kind)) continue;
    if (!threshold_walks_) {
      threshold_walks_ = std::make_unique<std::array<ThresholdWalk, 4>>();
    }
    return &(*threshold_walks_)[static_cast<std::size_t>(keys.kind)];
  }
  return nullptr;
}

// After a walk by name: the rules whose signal is a number in the snapshot,
// or is one of the readings the snapshot is rebuilt with, in name order.
template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::ResolveThresholdWalk(
    config::ThresholdMap& map, ThresholdWalk& walk) {
  walk = ThresholdWalk{};
  if (!json_data_.isObject()) return;
  std::vector<ResolvedThresholdRule> resolved;
  std::string signal_name;
  for (auto member = json_data_.begin(); member != json_data_.end(); ++member) {
    const char* name_end = nullptr;
    const char* name = member.memberName(&name_end);
    signal_name.assign(name, static_cast<std::size_t>(name_end - name));
    bool reading = member->isNumeric();
    for (const char* numeric : snapshot_names::kNumericValues) {
      reading = reading || signal_name == numeric;
    }
    if (!reading) continue;
    const auto rule = map.find(signal_name);
    if (rule == map.end()) continue;
    resolved.push_back({&rule->first, &rule->second, &*member});
  }
  walk.resolved = std::move(resolved);
  walk.rules = map.size();
  walk.snapshot = SnapshotShape::Of(json_data_);
}

// The record layer is instantiated once, for the temperature and humidity
// sensor (its settings' members in uni_data_settings.cpp).
template class UniDataDevice<GeneralTempHumid_Data_t, SPModbus, 5185>;
