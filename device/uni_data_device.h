// A generic data device: one fixed-size record published under a type id,
// the rule and threshold tables, a JSON snapshot of the latest values, and
// the end-of-round sequence that publishes a reading and runs the alarm
// passes.
#pragma once

#include <array>
#include <map>
#include <mutex>
#include <string>
#include <utility>

#include <json/value.h>
#include <boost/date_time/posix_time/ptime.hpp>

#include "device/threshold_rule.h"

template <typename Data, typename Protocol, int TypeId>
class UniDataDevice : public Protocol {
 public:
  static constexpr int kTypeId = TypeId;
  static constexpr int kRecordLength = static_cast<int>(sizeof(Data));

  UniDataDevice() : data_{} {}
  ~UniDataDevice() override = default;

  using Protocol::LoadFromCache;
  bool LoadFromCache(const unsigned char* data, int len) override;
  void RoundDone() override;
  bool InitSetting(const Json::Value& settings) override;

  // Alarm pass of the concrete device; runs once per round.
  virtual void RunCheckThreshold() {}
  // Rebuilds json_data_ from the latest reading.
  virtual void GenJsonData() {}

  // Analog change report of one signal; true when a report was made.
  bool CheckAOReport(const std::string& threshold_id,
                     const std::string& signal_id, float value);
  // Evaluates one threshold map against json_data_.
  void CheckSignalThresholdMap(std::map<std::string, threshold_rule>& map,
                               bool upper);

 protected:
  // The mode-1 pass over the rule file's signal rows.
  void CheckRuleFileSignals();
  // The four threshold maps in the order of the threshold key table: up,
  // up2, low, low2.
  std::array<std::map<std::string, threshold_rule>*, 4> ThresholdMaps() {
    return {&up_threshold_map_, &up2_threshold_map_, &low_threshold_map_,
            &low2_threshold_map_};
  }

  // Word-aligned so that the record's 4-byte fields sit on 4-byte boundaries.
  alignas(4) Data data_;
  int b_mode_ = 1;
  std::map<std::string, std::string> alarm_id_map_;
  std::map<std::string, std::string> signal_name_map_;
  std::map<std::string, threshold_rule> up_threshold_map_;
  std::map<std::string, threshold_rule> up2_threshold_map_;
  std::map<std::string, threshold_rule> low_threshold_map_;
  std::map<std::string, threshold_rule> low2_threshold_map_;
  boost::posix_time::ptime json_time_;
  std::mutex data_mutex_;
  Json::Value json_data_;
  std::map<std::string, std::pair<std::string, std::string>> ai_rule_map_;
};
