// Decoding of a Modbus answer into a reading: the version's raw rules, the
// temperature offset, the spike filter, then gain and offset.
#include "device/acquisition/read_request.h"
#include "device/acquisition/sensor_versions.h"
#include "device/acquisition/spike_filter.h"
#include "device/diagnostic_texts.h"
#include "device/general_temp_humid.h"

namespace {

// value * gain, then + offset, each rounded to single precision.
float Calibrated(float value, float gain, float offset) {
  value = value * gain;
  value = value + offset;
  return value;
}

}  // namespace

float GeneralTempHumid::NewTemperature(
    const acquisition::SensorVersion& sensor) {
  float reading = acquisition::DecodeValue(sensor.temperature, reg_values_);
  if (sensor.adjust_applies) reading = reading + adjust_;
  if (sensor.spike_filter) {
    reading = spike_filter::Filtered(reading, data_.temperature, spike_count_);
  }
  return reading;
}

int GeneralTempHumid::process_payload(SPModbus::tab_type, unsigned int) {
  Say(diagnostic_texts::kProcessPayload + std::to_string(version_) + "\n",
      diagnostics::Flush::kBuffered);
  const acquisition::SensorVersion& sensor =
      acquisition::SensorVersionOf(version_);
  if (sensor.second_request.kind != acquisition::Request::kNone) {
    return TwoStepAnswer(sensor);
  }
  // Computed apart and stored once: the record never holds a raw value.
  const float temperature = Calibrated(NewTemperature(sensor), ta_, tb_);
  const float humidity = Calibrated(
      acquisition::DecodeValue(sensor.humidity, reg_values_), a_, b_);
  data_.temperature = temperature;
  data_.humidity = humidity;
  RoundDone();
  return 0;
}

// The temperature comes with the first answer, which asks for the humidity;
// the second answer completes the round. Answers in any other step are
// ignored.
int GeneralTempHumid::TwoStepAnswer(const acquisition::SensorVersion& sensor) {
  if (step_ == acquisition::kAwaitingTemperature) {
    data_.temperature = Calibrated(NewTemperature(sensor), ta_, tb_);
    step_ = acquisition::kAwaitingHumidity;
    acquisition::SendReadRequest(*this, sensor.second_request);
    return 1;
  }
  if (step_ == acquisition::kAwaitingHumidity) {
    data_.humidity = Calibrated(
        acquisition::DecodeValue(sensor.humidity, reg_values_), a_, b_);
    RoundDone();
    return 0;
  }
  return 0;
}
