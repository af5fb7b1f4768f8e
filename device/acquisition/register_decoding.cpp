// Decoding of a Modbus answer into a reading: the version's raw rules, the
// temperature offset, gain and offset, then the spike filter against the
// reading last published.
#include <cmath>

#include "device/acquisition/calibration.h"
#include "device/acquisition/read_request.h"
#include "device/acquisition/sensor_versions.h"
#include "device/acquisition/spike_filter.h"
#include "device/diagnostic_texts.h"
#include "device/general_temp_humid.h"

namespace {

// An answer too short for a value's registers is a failed read: the
// registers past its end still hold an earlier answer.
bool HoldsEnough(unsigned int count, const acquisition::ValueRule& rule) {
  return count >= acquisition::RegistersNeeded(rule);
}

}  // namespace

// The calibrated temperature of an answer, before the spike filter.
float GeneralTempHumid::NewTemperature(
    const acquisition::SensorVersion& sensor) const {
  float reading = acquisition::DecodeValue(sensor.temperature, reg_values_);
  return calibration::Temperature(reading, sensor.adjust_applies, adjust_, ta_,
                                  tb_);
}

// The temperature to publish: a sudden rise over the last published reading
// is held back, and a held round publishes that reading unchanged.
float GeneralTempHumid::SpikeFiltered(const acquisition::SensorVersion& sensor,
                                      float temperature) {
  if (!sensor.spike_filter) return temperature;
  return spike_filter::Filtered(temperature, data_.temperature, spike_count_);
}

int GeneralTempHumid::process_payload(SPModbus::tab_type, unsigned int count) {
  const auto round = HoldRound();
  SayNumbered(diagnostic_texts::kProcessPayload, version_,
              diagnostics::Flush::kBuffered);
  const acquisition::SensorVersion& sensor =
      acquisition::SensorVersionOf(version_);
  if (sensor.second_request.kind != acquisition::Request::kNone) {
    return TwoStepAnswer(sensor, count);
  }
  if (!HoldsEnough(count, sensor.temperature) ||
      !HoldsEnough(count, sensor.humidity)) {
    return 0;
  }
  const float temperature = NewTemperature(sensor);
  const float humidity = calibration::Scaled(
      acquisition::DecodeValue(sensor.humidity, reg_values_), a_, b_);
  // A register that holds no number (a float sensor's NaN or infinity) is a
  // failed read, as a line in which nothing matched: the last reading stays
  // and ages.
  if (!std::isfinite(temperature) || !std::isfinite(humidity)) return 0;
  data_.temperature = SpikeFiltered(sensor, temperature);
  data_.humidity = humidity;
  RoundDone();
  return 0;
}

// The temperature comes with the first answer, which asks for the humidity;
// the second answer completes the round. Answers in any other step are
// ignored, and so is an answer that fails to read.
int GeneralTempHumid::TwoStepAnswer(const acquisition::SensorVersion& sensor,
                                    unsigned int count) {
  if (step_ == acquisition::kAwaitingTemperature) {
    if (!HoldsEnough(count, sensor.temperature)) return 0;
    const float temperature = NewTemperature(sensor);
    if (!std::isfinite(temperature)) return 0;
    two_step_temperature_ = SpikeFiltered(sensor, temperature);
    step_ = acquisition::kAwaitingHumidity;
    acquisition::SendReadRequest(*this, sensor.second_request);
    return 1;
  }
  if (step_ == acquisition::kAwaitingHumidity) {
    if (!HoldsEnough(count, sensor.humidity)) return 0;
    const float humidity = calibration::Scaled(
        acquisition::DecodeValue(sensor.humidity, reg_values_), a_, b_);
    if (!std::isfinite(humidity)) return 0;
    data_.temperature = two_step_temperature_;
    data_.humidity = humidity;
    RoundDone();
    return 0;
  }
  return 0;
}
