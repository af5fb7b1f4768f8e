#include "tools/sensor-bench/session/bench_device.h"

#include <charconv>
#include <cmath>

#include "device/acquisition/calibration.h"
#include "device/acquisition/sensor_versions.h"
#include "device/acquisition/spike_filter.h"
#include "device/record_bytes.h"
#include "host/stand_in/host_private.h"
#include "host/stand_in/host_tables.h"
#include "tools/sensor-bench/shared/settings_view.h"
#include "tools/sensor-bench/shared/strict_json.h"

namespace bench {

namespace {

// A value as "%6.2f" prints it, without printf's cost: every reading
// shows two.
std::string Fixed2(float value) {
  char digits[64];
  char* end =
      std::to_chars(digits, digits + sizeof digits, static_cast<double>(value),
                    std::chars_format::fixed, 2)
          .ptr;
  std::string text(digits, static_cast<size_t>(end - digits));
  if (text.size() < 6) text.insert(0, 6 - text.size(), ' ');
  return text;
}

}  // namespace

BenchDevice::BenchDevice(const standin::Providers& providers,
                         const DeviceEntry& entry, Output output)
    : entry_(entry),
      output_(output),
      device_(standin::CreateDevice(providers)),
      version_(SensorVersion(entry.settings)),
      mode_(ReportingModeOf(entry.settings)),
      adjust_(static_cast<float>(
          AppSettingNumber(entry.settings, config::AppSetting::kAdjust, 0))),
      ta_(static_cast<float>(
          AppSettingNumber(entry.settings, config::AppSetting::kTa, 1))),
      tb_(static_cast<float>(
          AppSettingNumber(entry.settings, config::AppSetting::kTb, 0))),
      alarm_figures_(entry.settings, entry.host) {
  if (!device_) throw UsageError("the plug-in offers no serial-port device");
  device_->Init({}, entry_.data_id, Json::Value());
  // Everything the bench needs goes through on_call; a long run must not
  // keep every call.
  host().record_calls = false;
  host().on_call = [this](const standin::HostCall& call) { OnHostCall(call); };
  // Without a trace the report shows readings, alarms and change reports
  // only: the other calls are not built at all.
  if (!output_.trace.enabled()) {
    host().on_call_filter = [](std::string_view name) {
      return name == "SendSP" || name == "CheckThresholdBool" ||
             name == "CheckAOReport";
    };
  }
}

BenchDevice::~BenchDevice() {
  // The device goes first: the emulator may still be writing to its port.
  device_.reset();
  emulator_.reset();
}

void BenchDevice::SetEmulator(std::unique_ptr<sensor_sim::Emulator> emulator) {
  emulator_ = std::move(emulator);
}

void BenchDevice::Say(const std::string& text) {
  output_.events.Note(entry_.data_id, text);
}

void BenchDevice::Emit(RunEvent event) {
  event.devices = {entry_.data_id};
  event.round = round_;
  output_.events.Emit(std::move(event));
}

bool BenchDevice::Initialise() {
  try {
    standin::ApplyHostTables(*device_, entry_.host);
  } catch (const std::exception& e) {
    Say(std::string("host tables refused: ") + e.what());
    return false;
  }
  // The entry as the config gives it: a trace says what it ran with.
  output_.trace.Config(entry_.data_id, EntryJson(entry_));
  const bool ok = Run("InitSetting", [this] {
    return Json::Value(device_->InitSetting(entry_.settings));
  });
  if (!ok) return false;
  return true;
}

bool BenchDevice::Run(const std::string& op,
                      const std::function<Json::Value()>& call) {
  try {
    const Json::Value result = call();
    output_.trace.OpResult(entry_.data_id, op, result);
    return true;
  } catch (const std::exception& e) {
    output_.trace.OpError(entry_.data_id, op, e.what());
    Say(op + " failed: " + e.what());
  } catch (...) {
    output_.trace.OpError(entry_.data_id, op, "unknown exception");
    Say(op + " failed: unknown exception");
  }
  return false;
}

void BenchDevice::OnHostCall(const standin::HostCall& call) {
  output_.trace.HostCall(entry_.data_id, call);
  if (call.name == "SendSP") {
    ++published_;
    ShowReading(call.bytes);
  } else if (call.name == "CheckThresholdBool") {
    ShowAlarm(call);
  } else if (call.name == "CheckAOReport") {
    char text[160];
    std::snprintf(text, sizeof text, "change report  %s = %.2f",
                  call.args["id"].asCString(), call.args["value"].asDouble());
    RunEvent event;
    event.kind = EventKind::kChangeReport;
    event.text = text;
    event.fields["id"] = call.args["id"];
    event.fields["value"] = call.args["value"];
    Emit(std::move(event));
  }
}

void BenchDevice::ShowReading(const std::string& bytes) {
  const std::optional<GeneralTempHumid_Data_t> record = RecordFromBytes(bytes);
  if (!record) {
    Say("published a record of " + std::to_string(bytes.size()) + " bytes");
    return;
  }
  const float temperature = record->temperature;
  const float humidity = record->humidity;
  // What the sensor measured: what the emulator served, or what the bus
  // decoded from a real sensor's answer.
  std::optional<double> sensor = sensor_temperature_;
  if (emulator_) sensor = emulator_->Stats().last.temperature;
  sensor_temperature_.reset();
  std::string held;
  RunEvent reading;
  reading.kind = EventKind::kReading;
  const acquisition::SensorVersion& row =
      acquisition::SensorVersionOf(version_);
  if (sensor && last_temperature_ && row.spike_filter) {
    // A spike the filter held: the sensor, calibrated as the filter sees
    // it, rose more than the filter lets through at once, and the published
    // value did not follow.
    const float calibrated = calibration::Temperature(
        static_cast<float>(*sensor), row.adjust_applies, adjust_, ta_, tb_);
    if (calibrated - *last_temperature_ > spike_filter::kSpikeRise &&
        temperature - *last_temperature_ <= spike_filter::kSpikeRise) {
      char text[64];
      std::snprintf(text, sizeof text, "  spike held (sensor %.2f C)", *sensor);
      held = text;
      // Rounded as shown, so that a run (the emulator's value) and the
      // replay of its capture (the value decoded) trace the same number.
      RunEvent spike;
      spike.kind = EventKind::kSpikeHeld;
      spike.fields["sensor"] = std::round(*sensor * 100.0) / 100.0;
      Emit(std::move(spike));
    }
  }
  last_temperature_ = temperature;
  reading.text = "reading  v" + std::to_string(version_) + " mode " +
                 std::to_string(mode_) + "  " + Fixed2(temperature) + " C  " +
                 Fixed2(humidity) + " %RH  at " +
                 RecordTimeText(record->update_time) + held;
  reading.temperature = static_cast<double>(temperature);
  reading.humidity = static_cast<double>(humidity);
  reading.registers = std::move(answer_);
  answer_.clear();
  Emit(std::move(reading));
}

void BenchDevice::ShowAlarm(const standin::HostCall& call) {
  const Json::Value& texts = call.args["texts"];
  const std::string key =
      texts[1].asString() + "/" + call.args["level"].asString();
  const bool condition = call.args["condition"].asBool();
  bool& raised = raised_[key];
  if (condition == raised) return;
  raised = condition;
  std::string text = condition ? "alarm raised   " : "alarm cleared  ";
  text += "level " + call.args["level"].asString() + "  " +
          texts[1].asString() + "  " + texts[0].asString();
  if (condition && !texts[3].asString().empty()) {
    text += "  " + texts[3].asString();
  }
  RunEvent event;
  event.kind = condition ? EventKind::kAlarmRaised : EventKind::kAlarmCleared;
  event.text = text;
  event.fields["id"] = texts[1];
  event.fields["level"] = call.args["level"];
  event.fields["signal"] = texts[0];
  if (condition) event.fields["text"] = texts[3];
  if (const auto value = AlarmFigures::ValueOf(texts)) {
    event.fields["value"] = *value;
  }
  if (const auto limit =
          alarm_figures_.LimitOf(texts[1].asString(), condition)) {
    event.fields["limit"] = *limit;
  }
  Emit(std::move(event));
}

}  // namespace bench
