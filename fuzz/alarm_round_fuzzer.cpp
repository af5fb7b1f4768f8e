// Rounds of a device in any reporting mode against an independent model of
// what each round hands the host (fuzz/alarm_model.h). The input's first
// byte picks the mode ("1" 1, "2" 2, "3" 3, "5" 5, anything else another
// mode); the rest sets signal_index, the host's alarm levels and limits (off,
// on, absent), the coded alarms' names and identifier texts (through the
// settings or set directly), the threshold maps, the rule rows, the change-
// report settings, how many rule evaluations the host batches per check and
// what its batch check answers; then up to four steps in the order it
// chooses: rounds from the cache with any reading, value queries, changes of
// the host's tables.
// Every round's host calls, in order and with every argument, the rules the
// batch check was handed and every value query's answer must be the model's.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <cstring>
#include <ctime>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include <json/value.h>

#include "fuzz/alarm_model.h"
#include "fuzz/fuzz_support.h"

namespace {

using alarm_model::Call;

constexpr uint32_t kDataId = 4711;
// The steps one input takes at most: enough for an alarm to rise, hold and
// clear and for change reports to follow one another; every round is
// checked call by call, so longer inputs would only be slower.
constexpr int kMostSteps = 4;

// Modes without a table of their own.
constexpr int kOtherModes[] = {0, 4, 6, 7, -1};

// Every identifier and code the host may hold a level and a limit for,
// whatever the mode: entries of another mode must stay silent.
std::vector<std::string> AlarmIds() {
  std::vector<std::string> ids;
  for (const auto& row : alarm_model::kAmbient) {
    ids.push_back(row.id_if_nonzero);
    ids.push_back(row.id_if_zero);
  }
  for (const auto& row : alarm_model::kCoded) ids.push_back(row.code);
  return ids;
}

const std::vector<std::string>& KnownIds() {
  static const std::vector<std::string> ids = AlarmIds();
  return ids;
}

// Readings and limits: a few that meet each other often (so that equality
// and the limits themselves are reached), any bits, or not a number.
float AnyFloat(FuzzedDataProvider& input) {
  switch (input.ConsumeIntegralInRange(0, 3)) {
    case 0: {
      constexpr uint32_t kSpecial[] = {
          0x7FC00000u,  // NaN
          0xFFC00000u,  // -NaN
          0x7F800000u,  // inf
          0xFF800000u,  // -inf
          0x80000000u,  // -0
          0x7F7FFFFFu,  // the largest float
          0x00000001u,  // the smallest subnormal
          0x41BB3333u,  // 23.4
      };
      uint32_t bits = kSpecial[input.ConsumeIntegralInRange<size_t>(
          0, std::size(kSpecial) - 1)];
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    case 1: {
      const uint32_t bits = input.ConsumeIntegral<uint32_t>();
      float value;
      std::memcpy(&value, &bits, sizeof value);
      return value;
    }
    default:
      // Halves between -64 and 63.5.
      return static_cast<float>(input.ConsumeIntegral<int8_t>()) / 2.0f;
  }
}

std::string ShortText(FuzzedDataProvider& input) {
  return input.ConsumeRandomLengthString(12);
}

// The call the stand-in host logged, described as the model describes one.
Call Described(const standin::HostCall& call) {
  const Json::Value& args = call.args;
  Call out{call.name, {}, 0.0, 0, false, 0};
  if (call.name == "CheckThreshold") {
    out.texts = {args["id"].asString(), args["name"].asString()};
    out.value = args["value"].asDouble();
    out.flag = args["flag"].asInt();
  } else if (call.name == "CheckThresholdBool") {
    for (const Json::Value& text : args["texts"]) {
      out.texts.push_back(text.asString());
    }
    out.level = args["level"].asInt();
    out.condition = args["condition"].asBool();
    out.flag = args["flag"].asInt();
  } else if (call.name == "CheckAOReport") {
    out.texts = {args["id"].asString()};
    out.value = args["value"].asDouble();
  } else if (call.name == "SendSP") {
    out.texts = {call.bytes};
    out.level = args["type"].asInt();
    out.flag = args["len"].asInt();
    out.condition = args["flag"].asBool();
  } else if (call.name == "SaveDeviceHistory") {
    out.texts = {call.bytes};
    out.flag = args["len"].asInt();
  } else if (call.name == "DoBatchCheckThreshold") {
    out.flag = args["count"].asInt();
  }
  return out;
}

bool SameText(const Json::Value& value, const std::string& text) {
  const char* begin = nullptr;
  const char* end = nullptr;
  if (!value.isString() || !value.getString(&begin, &end)) return false;
  return static_cast<size_t>(end - begin) == text.size() &&
         std::memcmp(begin, text.data(), text.size()) == 0;
}

bool SameNumber(const Json::Value& value, double number) {
  const double logged = value.asDouble();
  return std::memcmp(&logged, &number, sizeof number) == 0;
}

// Whether a call, as it is made, is the one the model expects, read from
// its arguments in place. A record's bytes are compared after the round.
bool Matches(const Call& expected, const standin::HostCall& call) {
  if (call.name != expected.op) return false;
  const Json::Value& args = call.args;
  const std::vector<std::string>& texts = expected.texts;
  if (expected.op == "CheckThreshold") {
    return SameText(args["id"], texts[0]) && SameText(args["name"], texts[1]) &&
           SameNumber(args["value"], expected.value) &&
           args["flag"].asInt() == expected.flag;
  }
  if (expected.op == "CheckThresholdBool") {
    const Json::Value& logged = args["texts"];
    if (logged.size() != texts.size()) return false;
    for (Json::ArrayIndex i = 0; i < logged.size(); ++i) {
      if (!SameText(logged[i], texts[i])) return false;
    }
    return args["level"].asInt() == expected.level &&
           args["condition"].asBool() == expected.condition &&
           args["flag"].asInt() == expected.flag;
  }
  if (expected.op == "CheckAOReport") {
    return SameText(args["id"], texts[0]) &&
           SameNumber(args["value"], expected.value);
  }
  if (expected.op == "SendSP") {
    return args["type"].asInt() == expected.level &&
           args["len"].asInt() == expected.flag &&
           args["flag"].asBool() == expected.condition;
  }
  if (expected.op == "SaveDeviceHistory") {
    return args["len"].asInt() == expected.flag;
  }
  if (expected.op == "DoBatchCheckThreshold") {
    return args["count"].asInt() == expected.flag;
  }
  return true;
}

void Show(const char* what, const Call& call) {
  std::fprintf(stderr, "%s %s level %d cond %d flag %d value %a:", what,
               call.op.c_str(), call.level, call.condition ? 1 : 0, call.flag,
               call.value);
  // A record's bytes in hexadecimal, texts as they are.
  const bool record = call.op == "SendSP" || call.op == "SaveDeviceHistory";
  for (const std::string& text : call.texts) {
    std::fprintf(stderr, " [");
    for (const char c : text) {
      if (record) {
        std::fprintf(stderr, "%02x", static_cast<unsigned char>(c));
      } else {
        std::fputc(c, stderr);
      }
    }
    std::fprintf(stderr, "]");
  }
  std::fprintf(stderr, "\n");
}

class Session {
 public:
  Session(DeviceProbe& device, int mode, FuzzedDataProvider& input)
      : input_(input), device_(device) {
    // Each call is held to the model as it is made: a log of every call
    // would cost more than the round.
    HostPrivate& host = device_.host();
    host.record_calls = false;
    host.on_call = [this](const standin::HostCall& call) { OnCall(call); };
    device_.data_id_ = kDataId;
    device_.data_.data_id = kDataId;
    model_.mode = mode;
    device_.b_mode_ = mode;
    model_.signal_index = SignalIndex();
    device_.signal_index_ = model_.signal_index;
    for (const std::string& id : KnownIds()) SetLevelAndLimit(id);
    switch (mode) {
      case 1:
        SetRows();
        break;
      case 3:
        SetCodedAlarms();
        break;
      case 5:
        SetThresholdMaps();
        break;
      default:
        break;
    }
    SetReports();
  }

  void Run() {
    for (int step = 0; step < kMostSteps && input_.remaining_bytes() > 0;
         ++step) {
      switch (input_.ConsumeIntegralInRange(0, 5)) {
        case 0:
          Query();
          break;
        case 1:
          ChangeHostTables();
          break;
        case 2:
          WrongLengthFromCache();
          break;
        default:
          Round();
          break;
      }
    }
  }

 private:
  int SignalIndex() {
    switch (input_.ConsumeIntegralInRange(0, 3)) {
      case 0:
        return 0;
      case 1:
        return 1;
      case 2:
        return -1;
      default:
        return input_.ConsumeIntegral<int>();
    }
  }

  // An entry of the host's tables: absent, off (level 0) or on, with or
  // without a limit.
  void SetLevelAndLimit(const std::string& id) {
    switch (input_.ConsumeIntegralInRange(0, 3)) {
      case 0:
        device_.alarm_level_map_.erase(id);
        model_.levels.erase(id);
        break;
      case 1:
        device_.alarm_level_map_[id] = 0;
        model_.levels[id] = 0;
        break;
      default: {
        const int level = input_.ConsumeBool()
                              ? input_.ConsumeIntegralInRange(1, 5)
                              : input_.ConsumeIntegral<int>();
        device_.alarm_level_map_[id] = level;
        model_.levels[id] = level;
        break;
      }
    }
    if (input_.ConsumeBool()) {
      const float limit = AnyFloat(input_);
      device_.alarm_limit_map_[id] = limit;
      model_.limits[id] = limit;
    } else {
      device_.alarm_limit_map_.erase(id);
      model_.limits.erase(id);
    }
  }

  // Mode 1: rows naming the snapshot's values, its time text or nothing.
  void SetRows() {
    const int rows = input_.ConsumeIntegralInRange(0, 4);
    for (int i = 0; i < rows; ++i) {
      std::string key;
      switch (input_.ConsumeIntegralInRange(0, 3)) {
        case 0:
          key = alarm_model::kTemperatureName;
          break;
        case 1:
          key = alarm_model::kHumidityName;
          break;
        case 2:
          key = "更新时间";
          break;
        default:
          key = ShortText(input_);
          break;
      }
      std::string id;
      switch (input_.ConsumeIntegralInRange(0, 3)) {
        case 0:
          id = "911143000001";
          break;
        case 1:
          id = "911143200001";
          break;
        case 2:
          id = "91114300";  // too short for a threshold id
          break;
        default:
          id = ShortText(input_);
          break;
      }
      const std::string name = ShortText(input_);
      device_.ai_rule_map_[key] = {id, name};
      model_.rows[key] = {id, name};
      row_ids_.push_back(id);
    }
  }

  // Mode 3: names and identifier texts, through the settings or directly.
  void SetCodedAlarms() {
    if (input_.ConsumeBool()) {
      Json::Value settings;
      settings["appSetting"]["b_mode"] = 3;
      Json::Value& entries = settings["thresholdSetting"];
      entries = Json::objectValue;
      for (const auto& row : alarm_model::kCoded) {
        if (!input_.ConsumeBool()) continue;
        Json::Value& entry = entries[row.code];
        entry = Json::objectValue;
        if (input_.ConsumeBool()) {
          const std::string name = ShortText(input_);
          entry["SignalName"] = name;
          model_.coded_names[row.code] = name;
        }
        std::string text;
        for (const char* part : {"NMAlarmID", "ID", "SignalNumber"}) {
          if (input_.ConsumeBool()) {
            const std::string value = ShortText(input_);
            entry[part] = value;
            text += value;
          }
          text += ";";
        }
        model_.coded_texts[row.code] = text;
      }
      fuzz::Require(device_.InitSetting(settings), "the settings are read");
      fuzz::Require(device_.b_mode_ == 3, "the settings keep mode 3");
      device_.host().ClearCalls();
      return;
    }
    for (const auto& row : alarm_model::kCoded) {
      if (input_.ConsumeBool()) {
        const std::string name = ShortText(input_);
        device_.signal_name_map_[row.code] = name;
        model_.coded_names[row.code] = name;
      }
      if (input_.ConsumeBool()) {
        const std::string text = ShortText(input_);
        device_.alarm_id_map_[row.code] = text;
        model_.coded_texts[row.code] = text;
      }
    }
  }

  // Mode 5: rules under both signal names (and a name no value has).
  void SetThresholdMaps() {
    config::ThresholdMap* maps[4] = {
        &device_.up_threshold_map_, &device_.up2_threshold_map_,
        &device_.low_threshold_map_, &device_.low2_threshold_map_};
    for (int kind = 0; kind < 4; ++kind) {
      const int entries = input_.ConsumeIntegralInRange(0, 3);
      for (int i = 0; i < entries; ++i) {
        std::string name;
        switch (input_.ConsumeIntegralInRange(0, 3)) {
          case 0:
          case 1:
            name = alarm_model::kTemperatureName;
            break;
          case 2:
            name = alarm_model::kHumidityName;
            break;
          default:
            name = input_.ConsumeBool() ? "更新时间" : ShortText(input_);
            break;
        }
        alarm_model::Hysteresis rule;
        rule.alarm_id = ShortText(input_);
        rule.limit = AnyFloat(input_);
        rule.recover = AnyFloat(input_);
        rule.active = input_.ConsumeBool();
        rule.level = input_.ConsumeIntegralInRange(-1, 5);
        (*maps[kind])[name] = threshold_rule{
            rule.alarm_id, rule.limit, rule.recover, rule.active, rule.level};
        model_.maps[kind][name] = rule;
      }
    }
  }

  alarm_model::Report AnyReport() {
    alarm_model::Report r;
    r.absolute = input_.ConsumeBool();
    r.absolute_delta = AnyFloat(input_);
    r.percent = input_.ConsumeBool();
    r.percent_delta = AnyFloat(input_);
    r.periodic = input_.ConsumeBool();
    r.period_minutes = AnyFloat(input_);
    const auto now = static_cast<int64_t>(std::time(nullptr));
    switch (input_.ConsumeIntegralInRange(0, 2)) {
      case 0:
        r.last_time = 0;
        break;
      case 1:  // whole and half minutes ago, around the period
        r.last_time = static_cast<uint32_t>(
            now - 30 * int64_t{input_.ConsumeIntegralInRange(-2, 12)});
        break;
      default:
        r.last_time = input_.ConsumeIntegral<uint32_t>();
        break;
    }
    r.last_value = AnyFloat(input_);
    return r;
  }

  void SetReport(const std::string& id) {
    if (!input_.ConsumeBool()) {
      device_.ao_settings_.erase(id);
      model_.reports.erase(id);
      return;
    }
    const alarm_model::Report r = AnyReport();
    SMDVDevice::BAOSetting& s = device_.ao_settings_[id];
    s.absolute_enabled = r.absolute;
    s.absolute_delta = r.absolute_delta;
    s.percent_enabled = r.percent;
    s.percent_delta = r.percent_delta;
    s.periodic_enabled = r.periodic;
    s.period_minutes = r.period_minutes;
    s.last_report_time = r.last_time;
    s.last_value = r.last_value;
    model_.reports[id] = r;
  }

  // Settings under the signal ids, the threshold ids, or both.
  std::vector<std::string> ReportIds() const {
    std::vector<std::string> ids;
    for (const auto& row : alarm_model::kFixedSignals) {
      ids.push_back(row.signal_id);
      ids.push_back(row.threshold_id);
    }
    for (const std::string& id : row_ids_) {
      ids.push_back(id);
      if (id.size() >= 9) {
        std::string threshold_id = id;
        threshold_id[3] = '6';
        threshold_id[8] = '1';
        ids.push_back(threshold_id);
      }
    }
    return ids;
  }

  // In every mode: only mode 1 may report.
  void SetReports() {
    for (const std::string& id : ReportIds()) SetReport(id);
  }

  // The host changes one entry of its tables between rounds.
  void ChangeHostTables() {
    if (input_.ConsumeBool()) {
      SetLevelAndLimit(KnownIds()[input_.ConsumeIntegralInRange<size_t>(
          0, KnownIds().size() - 1)]);
      return;
    }
    const std::vector<std::string> ids = ReportIds();
    SetReport(ids[input_.ConsumeIntegralInRange<size_t>(0, ids.size() - 1)]);
  }

  void Query() {
    std::string name;
    switch (input_.ConsumeIntegralInRange(0, 7)) {
      case 0:
        name = "value";
        break;
      case 1:
        name = "humid";
        break;
      case 2:
        name = "911143000";
        break;
      case 3:
        name = "911143000" + ShortText(input_);
        break;
      case 4:
        name = "91114300";
        break;
      case 5:
        name = input_.ConsumeBool() ? "value " : "Humid";
        break;
      default:
        name = ShortText(input_);
        break;
    }
    const alarm_model::Answer expected = alarm_model::Query(model_, name);
    const unsigned int index = input_.ConsumeIntegral<unsigned int>();
    try {
      const float value = device_.Get_Value(index, name);
      fuzz::Require(expected.served, "a query served is one the model serves");
      fuzz::Require(Same(value, expected.value),
                    "a fresh reading is served exactly");
    } catch (const std::out_of_range& refused) {
      fuzz::Require(!expected.served && refused.what() == expected.refusal,
                    "a query is refused with the model's reason");
    }
  }

  static bool Same(float a, float b) {
    const double wide_a = a, wide_b = b;
    return std::memcmp(&wide_a, &wide_b, sizeof wide_a) == 0;
  }

  // A buffer of the wrong length runs no round and changes nothing.
  void WrongLengthFromCache() {
    const std::string bytes(input_.ConsumeBool() ? 18 : 20, '\x5a');
    const int calls_before = calls_seen_;
    fuzz::Require(!device_.LoadFromCache(bytes),
                  "a short or long buffer fails");
    fuzz::Require(calls_seen_ == calls_before,
                  "a refused buffer calls nothing");
  }

  void Round() {
    GeneralTempHumid_Data_t record{};
    record.data_id = input_.ConsumeIntegral<uint32_t>();
    record.temperature = AnyFloat(input_);
    record.humidity = AnyFloat(input_);
    const int rules_per_check = input_.ConsumeIntegralInRange(0, 2);
    const bool batch_result = input_.ConsumeBool();
    HostPrivate& host = device_.host();
    host.rules_per_check = rules_per_check;
    host.batch_result = batch_result;
    model_.rules_per_check = rules_per_check;
    const float temperature = record.temperature;
    const float humidity = record.humidity;

    // The change-report rules read the clock: after a round that spans a
    // second boundary the model takes the device's report records instead
    // of checking the calls.
    const std::time_t now = std::time(nullptr);
    alarm_model::Round round =
        alarm_model::Evaluator(model_, now).Run(temperature, humidity);
    expected_.clear();
    expected_.push_back({"SendSP", {}, 0.0, 5185, false, 19});
    expected_.push_back({"Reset", {}, 0.0, 0, false, 0});
    for (Call& call : round.calls) expected_.push_back(std::move(call));
    expected_.push_back({"DoBatchCheckThreshold",
                         {},
                         0.0,
                         0,
                         false,
                         static_cast<int>(round.batched.size())});
    expected_.push_back({"SaveDeviceHistory", {}, 0.0, 0, false, 19});
    next_ = 0;
    mismatch_ = false;
    checking_ = true;
    fuzz::Require(device_.LoadFromCache(probe::BytesOf(record)),
                  "a whole record is taken from the cache");
    checking_ = false;
    const bool same_second = std::time(nullptr) == now;

    // The record as published: the cached one, stamped with the round's time.
    GeneralTempHumid_Data_t stamped = record;
    const PackedTime stamp = device_.data_.update_time;
    std::memcpy(&stamped.update_time, &stamp, sizeof stamp);
    const std::string bytes = probe::BytesOf(stamped);
    fuzz::Require(probe::BytesOf(device_.data_) == bytes,
                  "the record is the cached one with the round's time");
    fuzz::Require(published_ == bytes && saved_ == bytes,
                  "the round publishes and saves its record");

    if (same_second) {
      RequireCalls();
      RequireBatched(round.batched);
    } else {
      ResyncReports();
    }
    fuzz::Require(device_.pending_rules_.empty(), "a round clears its rules");
    fuzz::Require(device_.threshold_flag_ == batch_result,
                  "the round keeps the batch check's answer");
    RequireLevelsListed();
  }

  void OnCall(const standin::HostCall& call) {
    ++calls_seen_;
    if (call.name == "SendSP") published_ = call.bytes;
    if (call.name == "SaveDeviceHistory") saved_ = call.bytes;
    if (!checking_ || mismatch_) return;
    if (next_ < expected_.size() && Matches(expected_[next_], call)) {
      ++next_;
      return;
    }
    mismatch_ = true;
    mismatched_ = Described(call);
  }

  // The change-report records the device holds, into the model.
  void ResyncReports() {
    model_.reports.clear();
    for (const auto& [id, s] : device_.ao_settings_) {
      model_.reports[id] = {s.absolute_enabled, s.absolute_delta,
                            s.percent_enabled,  s.percent_delta,
                            s.periodic_enabled, s.period_minutes,
                            s.last_report_time, s.last_value};
    }
  }

  void RequireCalls() {
    if (!mismatch_ && next_ == expected_.size()) return;
    for (size_t i = 0; i < expected_.size(); ++i) {
      Show(i == next_ ? "model >" : "model  ", expected_[i]);
    }
    if (mismatch_) {
      Show("device>", mismatched_);
    } else {
      std::fprintf(stderr, "device: no more calls\n");
    }
    fuzz::Require(false, "the round's host calls are the model's");
  }

  void RequireBatched(const std::vector<alarm_model::Batched>& expected) {
    const std::vector<rule_value>& batched = device_.host().batched;
    bool same = batched.size() == expected.size();
    for (size_t i = 0; same && i < batched.size(); ++i) {
      const rule_value& rule = batched[i];
      same = alarm_model::Batched{rule.id, rule.name,
                                  static_cast<double>(rule.value),
                                  rule.active} == expected[i];
    }
    fuzz::Require(same,
                  "the batch check sees exactly the rules added in its round");
  }

  // Every identifier the mode's table looked up is in the host's levels.
  void RequireLevelsListed() {
    for (const auto& [id, level] : model_.levels) {
      const auto found = device_.alarm_level_map_.find(id);
      fuzz::Require(
          found != device_.alarm_level_map_.end() && found->second == level,
          "the host's levels hold the looked-up identifiers");
    }
  }

  FuzzedDataProvider& input_;
  DeviceProbe& device_;
  alarm_model::Device model_;
  std::vector<std::string> row_ids_;
  // The round's calls as the model expects them, and how far the device
  // has matched them.
  std::vector<Call> expected_;
  size_t next_ = 0;
  bool checking_ = false;
  bool mismatch_ = false;
  Call mismatched_;
  int calls_seen_ = 0;
  std::string published_;
  std::string saved_;
};

int ModeOf(uint8_t byte, FuzzedDataProvider& input) {
  switch (byte) {
    case '1':
      return 1;
    case '2':
      return 2;
    case '3':
      return 3;
    case '5':
      return 5;
    default:
      return input.ConsumeBool()
                 ? kOtherModes[input.ConsumeIntegralInRange<size_t>(
                       0, std::size(kOtherModes) - 1)]
                 : input.ConsumeIntegral<int>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  FuzzedDataProvider input(data + 1, size - 1);
  const int mode = ModeOf(data[0], input);
  fuzz::ReusedDevice reused;
  Session session(reused.device(), mode, input);
  session.Run();
  return 0;
}
