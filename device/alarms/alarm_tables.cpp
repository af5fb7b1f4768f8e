// The alarm pass of every round: the two basic threshold checks, then the
// fixed tables of the reporting mode.
#include <cstddef>
#include <cstdint>
#include <map>
#include <new>
#include <string>

#include "config/reporting_mode.h"
#include "device/alarms/value_text.h"
#include "device/diagnostic_texts.h"
#include "device/general_temp_humid.h"

namespace {

enum class Quantity { kTemperature, kHumidity };
enum class Direction { kHigh, kLow };

// A float of the record by constant reference, for the host calls that may
// keep the reference: the language binds none to a field of a packed record,
// so it is formed from the field's address. The device keeps its record on a
// 4-byte boundary and the floats sit at 4-byte offsets, so the float there
// is aligned.
const float& RecordFloat(const GeneralTempHumid_Data_t& record,
                         std::size_t offset) {
  return *std::launder(reinterpret_cast<const float*>(
      reinterpret_cast<const unsigned char*>(&record) + offset));
}

static_assert(offsetof(GeneralTempHumid_Data_t, temperature) % 4 == 0 &&
                  offsetof(GeneralTempHumid_Data_t, humidity) % 4 == 0,
              "the record's floats sit at 4-byte offsets");

// The reading as plain floats, copied out of the packed record.
struct Reading {
  float temperature;
  float humidity;

  float Of(Quantity quantity) const {
    return quantity == Quantity::kTemperature ? temperature : humidity;
  }
};

// The host takes its identifiers and names as strings: each row's are made
// once, on first use, and every round passes references to them.

// Mode 1: a threshold check and a change report per signal.
struct SignalRow {
  std::string threshold_id;
  std::string name;
  std::string signal_id;
  Quantity quantity;
};

const SignalRow (&SignalTable())[4] {
  static const SignalRow rows[] = {
      {"911643001001", "室内环境温度", "911143000001", Quantity::kTemperature},
      {"911643201001", "室内环境湿度", "911143200001", Quantity::kHumidity},
      {"911643901001", "室内环境温度", "911143900001", Quantity::kTemperature},
      {"911643801001", "室内环境温度", "911143800001", Quantity::kTemperature},
  };
  return rows;
}

// Mode 2: ambient alarms in two identifier sets; `signal_index_` other than
// 0 selects the first.
struct AmbientAlarmRow {
  std::string name;
  Quantity quantity;
  Direction direction;
  std::string first_set_id;
  std::string second_set_id;
};

const AmbientAlarmRow (&AmbientAlarms())[5] {
  static const AmbientAlarmRow rows[] = {
      {"环境温度过低告警", Quantity::kTemperature, Direction::kLow,
       "211200050010", "111200070010"},
      {"环境温度超高告警", Quantity::kTemperature, Direction::kHigh,
       "211200040010", "111200060010"},
      {"环境湿度过高告警", Quantity::kHumidity, Direction::kHigh,
       "211200060010", "111200080010"},
      {"环境湿度过低告警", Quantity::kHumidity, Direction::kLow, "211200070010",
       "111200090010"},
      {"环境温度过高告警", Quantity::kTemperature, Direction::kHigh,
       "211200030010", "111200050010"},
  };
  return rows;
}

// The separator of an ambient alarm's name and its reading.
constexpr char kAmbientValueLabel[] = " 当前值:";

// Mode 3: alarm codes whose name and identifier text come from the
// threshold settings.
struct CodedAlarmRow {
  std::string code;
  Quantity quantity;
  Direction direction;
};

const CodedAlarmRow (&CodedAlarms())[5] {
  static const CodedAlarmRow rows[] = {
      {"017010", Quantity::kTemperature, Direction::kHigh},
      {"017011", Quantity::kTemperature, Direction::kHigh},
      {"017012", Quantity::kTemperature, Direction::kLow},
      {"017013", Quantity::kHumidity, Direction::kHigh},
      {"017014", Quantity::kHumidity, Direction::kLow},
  };
  return rows;
}

// The two basic checks' identifiers and names.
struct BasicCheck {
  std::string id;
  std::string name;
};

const BasicCheck& BasicTemperatureCheck() {
  static const BasicCheck check{"value", "温度"};
  return check;
}

const BasicCheck& BasicHumidityCheck() {
  static const BasicCheck check{"humid", "湿度"};
  return check;
}

// One alarm entry of modes 2 and 3. An entry whose level is 0 (or that is
// not configured) is off and reaches the host neither raised nor cleared;
// otherwise its condition goes out on every reading. Lookups add missing
// identifiers with level 0 and limit 0, as the host's tables expect.
// `describe` writes the alarm's text into `text` and returns its name.
template <typename Describe>
void CheckAlarm(SMDVDevice& host, std::map<std::string, int>& levels,
                std::map<std::string, float>& limits, const std::string& id,
                float value, Direction direction, std::string& text,
                Describe describe) {
  const int level = levels[id];
  if (level == 0) return;
  const std::string& name = describe(text);
  const float limit = limits[id];
  const bool condition =
      direction == Direction::kHigh ? value > limit : value < limit;
  host.CheckThresholdBool(level, id, id, name, text, condition,
                          std::uint16_t{1});
}

}  // namespace

void GeneralTempHumid::RunCheckThreshold() {
  // CheckThreshold takes the value by reference, and the host may read it
  // again in the round's batch check, after this pass: it gets the record's
  // own fields.
  const float& temperature =
      RecordFloat(data_, offsetof(GeneralTempHumid_Data_t, temperature));
  const float& humidity =
      RecordFloat(data_, offsetof(GeneralTempHumid_Data_t, humidity));
  const auto field = [&](Quantity quantity) -> const float& {
    return quantity == Quantity::kTemperature ? temperature : humidity;
  };
  const Reading reading{data_.temperature, data_.humidity};
  const BasicCheck& basic_temperature = BasicTemperatureCheck();
  const BasicCheck& basic_humidity = BasicHumidityCheck();
  CheckThreshold(basic_temperature.id, basic_temperature.name, temperature, 1);
  CheckThreshold(basic_humidity.id, basic_humidity.name, humidity, 1);
  SayNumbered(diagnostic_texts::kAlarmPassMode, b_mode_,
              diagnostics::Flush::kBuffered);

  switch (b_mode_) {
    case config::kSignalTableMode:
      for (const SignalRow& row : SignalTable()) {
        const float& value = field(row.quantity);
        CheckThreshold(row.threshold_id, row.name, value, 1);
        CheckAOReport(row.threshold_id, row.signal_id, value);
      }
      break;
    case config::kAmbientAlarmMode:
      for (const AmbientAlarmRow& row : AmbientAlarms()) {
        const float value = reading.Of(row.quantity);
        const std::string& id =
            signal_index_ != 0 ? row.first_set_id : row.second_set_id;
        CheckAlarm(*this, alarm_level_map_, alarm_limit_map_, id, value,
                   row.direction, alarm_text_,
                   [&](std::string& text) -> const std::string& {
                     text.assign(row.name);
                     text.append(kAmbientValueLabel);
                     text.append(exact_texts_.Of(value));
                     return row.name;
                   });
      }
      break;
    case config::kCodedAlarmMode:
      for (const CodedAlarmRow& row : CodedAlarms()) {
        const float value = reading.Of(row.quantity);
        CheckAlarm(*this, alarm_level_map_, alarm_limit_map_, row.code, value,
                   row.direction, alarm_text_,
                   [&](std::string& text) -> const std::string& {
                     // The name's entry first, then the identifier's, as
                     // the lookups add them.
                     const std::string& name = signal_name_map_[row.code];
                     text.assign(alarm_id_map_[row.code]);
                     text.append(short_texts_.Of(value));
                     return name;
                   });
      }
      break;
    default:
      break;
  }
}
