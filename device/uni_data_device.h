// A generic data device: one fixed-size record published under a type id,
// the rule and threshold tables, a JSON snapshot of the latest values, and
// the end-of-round sequence that publishes a reading and runs the alarm
// passes.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <json/value.h>
#include <boost/date_time/posix_time/ptime.hpp>

#include "config/diagnostics.h"
#include "config/reporting_mode.h"
#include "config/rule_file.h"
#include "config/threshold_keys.h"
#include "config/threshold_rule.h"
#include "device/alarms/value_text_memo.h"
#include "device/device_clock.h"
#include "device/published_view.h"
#include "device/snapshot_shape.h"

template <typename Data, typename Protocol, int TypeId>
class UniDataDevice : public Protocol {
 public:
  static constexpr int kTypeId = TypeId;
  static constexpr int kRecordLength = static_cast<int>(sizeof(Data));

  UniDataDevice() : data_{} {}
  ~UniDataDevice() override = default;

  bool LoadFromCache(const std::string& bytes) override;
  bool LoadFromCache(const unsigned char* data, int len) override;
  // Whether `len` bytes are one record; compared whole, never narrowed.
  static constexpr bool IsRecordLength(std::size_t len) {
    return len == sizeof(Data);
  }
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
  void CheckSignalThresholdMap(config::ThresholdMap& map, bool upper);
  void CheckSignalThresholdMap(config::ThresholdMap& map, bool upper,
                               const SnapshotShape& shape);

  // Where this device's informational lines go: standard output unless a
  // caller that reads them itself, or none, sets another sink. The sink
  // must outlive the device.
  void SetDiagnostics(diagnostics::Sink& sink) { diagnostics_ = &sink; }
  // The clocks this device reads: the system's unless a caller that moves
  // time itself sets others. Set before the device is driven; the clock
  // must outlive the device.
  void SetClock(const device_clock::Clock& clock) { clock_ = &clock; }

 protected:
  // The mode-1 rule file: found, read into ai_rule_map_, listed.
  void ReadRuleFile();
  // The mode-3 coded alarms: read into alarm_id_map_ and signal_name_map_.
  void ReadCodedAlarms(const Json::Value& settings);
  // The mode-1 pass over the rule file's signal rows.
  void CheckRuleFileSignals();
  void ResolveRuleRows();
  // The threshold map of one kind.
  config::ThresholdMap& ThresholdMapOf(config::ThresholdKind kind);

  // Held by every operation of a round (polls, received bytes, answers,
  // cache loads, the round's end) for its whole length, so that a host may
  // call them from several threads and they still run one at a time. Taken
  // again by the operations a round calls on the same thread.
  [[nodiscard]] std::lock_guard<std::recursive_mutex> HoldRound() {
    return std::lock_guard<std::recursive_mutex>(round_mutex_);
  }

  // A line goes to the sink as it is said, never held back past the host
  // call that follows it: a host that writes to the same stream sees the
  // device's lines and its own calls in the order they happened, and a host
  // that dies inside a call has the lines said before it.
  void Say(std::string_view text, diagnostics::Flush flush) {
    diagnostics_->Write(text, flush);
  }

  // Say for a text of several pieces, joined in a buffer the device keeps.
  void SayJoined(std::initializer_list<std::string_view> pieces,
                 diagnostics::Flush flush) {
    said_.clear();
    for (const std::string_view piece : pieces) said_.append(piece);
    Say(said_, flush);
  }

  // Say for a line of a fixed text and a number, built without a string of
  // its own.
  void SayNumbered(std::string_view text, long long number,
                   diagnostics::Flush flush) {
    char line[128];
    const std::size_t length = std::min(text.size(), sizeof line - 24);
    std::memcpy(line, text.data(), length);
    char* end =
        std::to_chars(line + length, line + sizeof line - 1, number).ptr;
    *end++ = '\n';
    Say(std::string_view(line, static_cast<std::size_t>(end - line)), flush);
  }

  // A reading as value queries see it: the record as its round published
  // it, and the time of the round on the monotonic clock, from which the
  // reading's age is measured.
  struct PublishedReading {
    Data record;
    std::chrono::steady_clock::time_point taken;
  };

  // Word-aligned so that the record's 4-byte fields sit on 4-byte boundaries.
  alignas(4) Data data_;
  int b_mode_ = config::kDefaultReportingMode;
  std::map<std::string, std::string> alarm_id_map_;
  std::map<std::string, std::string> signal_name_map_;
  config::ThresholdMap up_threshold_map_;
  config::ThresholdMap up2_threshold_map_;
  config::ThresholdMap low_threshold_map_;
  config::ThresholdMap low2_threshold_map_;
  boost::posix_time::ptime json_time_;
  std::mutex data_mutex_;
  std::recursive_mutex round_mutex_;
  Json::Value json_data_;
  // Rounds completed so far, and the round the snapshot was last built
  // from (under data_mutex_): every round's alarm passes see its own
  // reading, however close together rounds come.
  std::atomic<std::uint64_t> rounds_completed_{0};
  std::uint64_t snapshot_round_ = 0;
  config::AiRuleMap ai_rule_map_;
  // The rule rows a round visits, resolved against the snapshot after a walk
  // by name, and the shape of the table and the snapshot they hold for.
  struct ResolvedRuleRow {
    std::string alarm_id;
    std::string signal_id;
    std::string signal_name;
    const Json::Value* value;  // the row's member of json_data_
  };
  struct RuleWalkShape {
    // No table has this many rows: the rows have not been resolved.
    static constexpr std::size_t kUnresolved = static_cast<std::size_t>(-1);
    std::size_t rows = kUnresolved;
    SnapshotShape snapshot;
    bool operator==(const RuleWalkShape&) const = default;
  };
  std::vector<ResolvedRuleRow> resolved_rule_rows_;
  RuleWalkShape rule_walk_shape_;
  // The rules of each of the four threshold maps a round evaluates, and the
  // map's size and the snapshot's shape they hold for; made when a mode-5
  // map is first walked, dropped when the settings are read again.
  struct ResolvedThresholdRule {
    const std::string* signal_name;  // the map's key
    threshold_rule* rule;
    const Json::Value* member;  // the signal's member of json_data_
  };
  struct ThresholdWalk {
    std::size_t rules = RuleWalkShape::kUnresolved;
    SnapshotShape snapshot;
    std::vector<ResolvedThresholdRule> resolved;
  };
  ThresholdWalk* ThresholdWalkOf(const config::ThresholdMap& map);
  void ResolveThresholdWalk(config::ThresholdMap& map, ThresholdWalk& walk);
  std::unique_ptr<std::array<ThresholdWalk, 4>> threshold_walks_;
  const device_clock::Clock* clock_ = &device_clock::System();
  // The alarm texts of this device's readings, and the buffer an alarm's
  // text is built in (kept from round to round).
  value_text::ExactMemo exact_texts_;
  value_text::ShortMemo short_texts_;
  std::string alarm_text_;
  // The latest reading for value queries, which may come from any thread
  // and take no lock; written by the round alone.
  PublishedView<PublishedReading> published_;

 private:
  diagnostics::Sink* diagnostics_ = &diagnostics::StandardOutput();
  // The text SayJoined builds (kept from line to line); only the settings
  // and the round's operations say anything, and they never overlap.
  std::string said_;
};
