// An independent model of what one round hands the host, written from the
// documented behaviour of the reporting modes and sharing no code with the
// device: its own identifier tables, alarm texts, change-report rules,
// thresholds with hysteresis and value queries. Values are single precision,
// one operation at a time, as the device computes them.
#pragma once

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace alarm_model {

// One host call as the model expects it; the actual call is described the
// same way from the stand-in host's log.
struct Call {
  std::string op;
  std::vector<std::string> texts;  // identifiers, names and texts, in order
  double value = 0.0;              // compared bit for bit
  int level = 0;
  bool condition = false;
  int flag = 0;

  bool operator==(const Call& other) const {
    return op == other.op && texts == other.texts &&
           std::memcmp(&value, &other.value, sizeof value) == 0 &&
           level == other.level && condition == other.condition &&
           flag == other.flag;
  }
};

// A rule evaluation the host batches for the round's batch check.
struct Batched {
  std::string id;
  std::string name;
  double value;  // the float as the host was handed it, widened
  bool active;

  bool operator==(const Batched& other) const {
    return id == other.id && name == other.name &&
           std::memcmp(&value, &other.value, sizeof value) == 0 &&
           active == other.active;
  }
};

// General notation, 9 significant digits: 23.4f -> "23.3999996".
inline std::string Exact(float value) {
  char text[48];
  const auto end = std::to_chars(text, text + sizeof text, value,
                                 std::chars_format::general, 9);
  return std::string(text, end.ptr);
}

// General notation, 6 significant digits: 23.4f -> "23.4".
inline std::string Short(float value) {
  char text[48];
  const int length =
      std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return std::string(text, static_cast<size_t>(length));
}

enum Quantity { kTemperature, kHumidity };

// Mode 1: a threshold check and a change report per row, all on every round.
struct FixedSignal {
  const char* threshold_id;
  const char* name;
  const char* signal_id;
  Quantity quantity;
};

inline const FixedSignal kFixedSignals[] = {
    {"911643001001", "室内环境温度", "911143000001", kTemperature},
    {"911643201001", "室内环境湿度", "911143200001", kHumidity},
    {"911643901001", "室内环境温度", "911143900001", kTemperature},
    {"911643801001", "室内环境温度", "911143800001", kTemperature},
};

// Mode 2: five ambient alarms; `signal_index` 0 takes the second set.
struct Ambient {
  const char* name;
  Quantity quantity;
  bool high;
  const char* id_if_nonzero;
  const char* id_if_zero;
};

inline const Ambient kAmbient[] = {
    {"环境温度过低告警", kTemperature, false, "211200050010", "111200070010"},
    {"环境温度超高告警", kTemperature, true, "211200040010", "111200060010"},
    {"环境湿度过高告警", kHumidity, true, "211200060010", "111200080010"},
    {"环境湿度过低告警", kHumidity, false, "211200070010", "111200090010"},
    {"环境温度过高告警", kTemperature, true, "211200030010", "111200050010"},
};

// Mode 3: coded alarms named by the settings.
struct Coded {
  const char* code;
  Quantity quantity;
  bool high;
};

inline const Coded kCoded[] = {
    {"017010", kTemperature, true},  {"017011", kTemperature, true},
    {"017012", kTemperature, false}, {"017013", kHumidity, true},
    {"017014", kHumidity, false},
};

// The snapshot members that hold numbers.
inline const char kTemperatureName[] = "温度";
inline const char kHumidityName[] = "湿度";

// Change-report settings of one signal and its last report.
struct Report {
  bool absolute = false;
  float absolute_delta = 0.0f;
  bool percent = false;
  float percent_delta = 0.0f;
  bool periodic = false;
  float period_minutes = 0.0f;
  uint32_t last_time = 0;
  float last_value = 0.0f;
};

// A threshold with its recovery value.
struct Hysteresis {
  std::string alarm_id;
  float limit = 0.0f;
  float recover = 0.0f;
  bool active = false;
  int level = 0;
};

// The four maps in the order a round evaluates them: up, up2, low, low2.
inline constexpr bool kUpperMap[4] = {true, true, false, false};

// What the host and the settings hold for one device, as the model sees it.
struct Device {
  int mode = 1;
  int signal_index = 0;
  std::map<std::string, int> levels;
  std::map<std::string, float> limits;
  // Mode 3, by code; absent entries read as empty text.
  std::map<std::string, std::string> coded_names;
  std::map<std::string, std::string> coded_texts;
  // Mode 1: snapshot key -> (signal id, signal name).
  std::map<std::string, std::pair<std::string, std::string>> rows;
  std::map<std::string, Report> reports;
  std::map<std::string, Hysteresis> maps[4];
  // Copies of the host's rule evaluations per threshold call.
  int rules_per_check = 0;

  bool ready = false;
  float temperature = 0.0f;
  float humidity = 0.0f;
};

// The round's host calls between Reset and the batch check, and the rules
// the host batched for it. `now` is the system time of the round.
struct Round {
  std::vector<Call> calls;
  std::vector<Batched> batched;
};

class Evaluator {
 public:
  Evaluator(Device& device, std::time_t now) : d_(device), now_(now) {}

  Round Run(float temperature, float humidity) {
    d_.ready = true;
    d_.temperature = temperature;
    d_.humidity = humidity;
    Threshold("value", kTemperatureName, temperature);
    Threshold("humid", kHumidityName, humidity);
    switch (d_.mode) {
      case 1:
        FixedTable();
        RuleRows();
        break;
      case 2:
        AmbientAlarms();
        break;
      case 3:
        CodedAlarms();
        break;
      case 5:
        ThresholdMaps();
        break;
      default:
        break;
    }
    return std::move(round_);
  }

 private:
  float Of(Quantity quantity) const {
    return quantity == kTemperature ? d_.temperature : d_.humidity;
  }

  void Batch(const std::string& id, const std::string& name, float value,
             bool active) {
    for (int i = 0; i < d_.rules_per_check; ++i) {
      round_.batched.push_back({id, name, static_cast<double>(value), active});
    }
  }

  void Threshold(const std::string& id, const std::string& name, float value) {
    round_.calls.push_back({"CheckThreshold",
                            {id, name},
                            static_cast<double>(value),
                            0,
                            false,
                            1});
    Batch(id, name, value, false);
  }

  void Condition(int level, const std::string& first, const std::string& second,
                 const std::string& third, const std::string& fourth,
                 bool condition) {
    round_.calls.push_back({"CheckThresholdBool",
                            {first, second, third, fourth},
                            0.0,
                            level,
                            condition,
                            1});
    Batch(second, first, 0.0f, condition);
  }

  // Whether a change report goes out, and its record afterwards.
  void ChangeReport(const std::string& threshold_id,
                    const std::string& signal_id, float value) {
    auto entry = d_.reports.find(signal_id);
    if (entry == d_.reports.end()) {
      const auto copied = d_.reports.find(threshold_id);
      if (copied == d_.reports.end()) return;
      entry = d_.reports.emplace(signal_id, copied->second).first;
    }
    Report& r = entry->second;
    bool fires = false;
    if (r.absolute) {
      const float above = r.last_value + r.absolute_delta;
      const float below = r.last_value - r.absolute_delta;
      fires = fires || value > above || value < below;
    }
    if (r.percent) {
      const float widened = r.percent_delta + 100.0f;
      const float narrowed = 100.0f - r.percent_delta;
      const float widened_share = r.last_value * widened;
      const float narrowed_share = r.last_value * narrowed;
      float top = widened_share / 100.0f;
      float bottom = narrowed_share / 100.0f;
      // Below zero the widened bound is the lower one.
      if (r.last_value < 0.0f) std::swap(top, bottom);
      fires = fires || value > top || value < bottom;
    }
    if (r.periodic) {
      // Whole seconds since the last report against the period.
      const std::int64_t since =
          static_cast<std::int64_t>(now_) - std::int64_t{r.last_time};
      const double period = static_cast<double>(r.period_minutes) * 60.0;
      // A last report in the future (the clock was set back) is due.
      fires = fires || since < 0 || static_cast<double>(since) > period;
    }
    if (!fires) return;
    r.last_value = value;
    r.last_time = static_cast<uint32_t>(now_);
    round_.calls.push_back({"CheckAOReport",
                            {signal_id},
                            static_cast<double>(value),
                            0,
                            false,
                            0});
  }

  void FixedTable() {
    for (const FixedSignal& row : kFixedSignals) {
      Threshold(row.threshold_id, row.name, Of(row.quantity));
      ChangeReport(row.threshold_id, row.signal_id, Of(row.quantity));
    }
  }

  // A snapshot member by name: only the two numbers count.
  bool SnapshotValue(const std::string& key, float& value) const {
    if (key == kTemperatureName) {
      value = d_.temperature;
    } else if (key == kHumidityName) {
      value = d_.humidity;
    } else {
      return false;
    }
    // Through the snapshot's double and back.
    value = static_cast<float>(static_cast<double>(value));
    return true;
  }

  void RuleRows() {
    for (const auto& [key, row] : d_.rows) {
      const std::string& signal_id = row.first;
      if (signal_id.size() < 9) continue;
      std::string alarm_id = signal_id;
      alarm_id[3] = '6';
      alarm_id[8] = '1';
      float value;
      if (!SnapshotValue(key, value)) continue;
      Threshold(alarm_id, row.second, value);
      ChangeReport(alarm_id, signal_id, value);
    }
  }

  // Level 0 or none: off, no call. Every looked-up id is in the host's table
  // afterwards.
  bool LevelOf(const std::string& id, int& level) {
    level = d_.levels[id];
    return level != 0;
  }

  float LimitOf(const std::string& id) const {
    const auto found = d_.limits.find(id);
    return found == d_.limits.end() ? 0.0f : found->second;
  }

  static bool Beyond(float value, float limit, bool high) {
    return high ? value > limit : value < limit;
  }

  void AmbientAlarms() {
    for (const Ambient& row : kAmbient) {
      const std::string id =
          d_.signal_index != 0 ? row.id_if_nonzero : row.id_if_zero;
      int level;
      if (!LevelOf(id, level)) continue;
      const float value = Of(row.quantity);
      const std::string text =
          std::string(row.name) + " 当前值:" + Exact(value);
      Condition(level, id, id, row.name, text,
                Beyond(value, LimitOf(id), row.high));
    }
  }

  void CodedAlarms() {
    for (const Coded& row : kCoded) {
      const std::string code = row.code;
      int level;
      if (!LevelOf(code, level)) continue;
      const float value = Of(row.quantity);
      Condition(level, code, code, d_.coded_names[code],
                d_.coded_texts[code] + Short(value),
                Beyond(value, LimitOf(code), row.high));
    }
  }

  void ThresholdMaps() {
    for (int kind = 0; kind < 4; ++kind) {
      const bool upper = kUpperMap[kind];
      for (auto& [name, rule] : d_.maps[kind]) {
        float value;
        if (!SnapshotValue(name, value)) continue;
        if (!rule.active) {
          rule.active = upper ? value >= rule.limit : value <= rule.limit;
        } else if (upper ? value <= rule.recover : value >= rule.recover) {
          rule.active = false;
        }
        const std::string value_text = Exact(value);
        std::string text;
        if (rule.active) {
          text = "当前值" + value_text + (upper ? "高于阈值:" : "低于阈值:") +
                 Exact(rule.limit);
        }
        Condition(rule.level, name, rule.alarm_id, value_text, text,
                  rule.active);
      }
    }
  }

  Device& d_;
  std::time_t now_;
  Round round_;
};

// A value query: the value served, or the refusal's text.
struct Answer {
  bool served;
  float value;
  std::string refusal;
};

inline Answer Query(const Device& d, const std::string& name) {
  if (!d.ready) return {false, 0.0f, "数据未就绪"};
  if (name == "value") return {true, d.temperature, {}};
  if (name.substr(0, 9) == "911143000") return {true, d.temperature, {}};
  if (name == "humid") return {true, d.humidity, {}};
  return {false, 0.0f, "错误的索引号"};
}

}  // namespace alarm_model
