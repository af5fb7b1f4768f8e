// The calibration of a reading, in its one order: a temperature's version
// offset first where the version applies it, then the gain, then the
// offset, each step rounded to single precision. The decoder calibrates by
// it, and the bench by it sees a sensor's value as the spike filter saw it.
#pragma once

namespace calibration {

// `value` * `gain`, then + `offset`.
inline float Scaled(float value, float gain, float offset) {
  value = value * gain;
  value = value + offset;
  return value;
}

// A sensor's temperature calibrated: + `adjust` when `adjust_applies` (the
// version's rule), then scaled.
inline float Temperature(float value, bool adjust_applies, float adjust,
                         float gain, float offset) {
  if (adjust_applies) value = value + adjust;
  return Scaled(value, gain, offset);
}

}  // namespace calibration
