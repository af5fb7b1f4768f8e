// An independent model of what a sensor's answer must publish, written from
// the protocol descriptions and sharing no code with the device: which
// registers each version reads and how, the calibration, and the spike
// filter. The fuzz targets hold the device to it bit for bit.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <vector>

namespace model {

enum class Kind { kUnsigned, kSigned, kSignMagnitude, kFloatHigh, kFloatLow };

struct Value {
  Kind kind;
  unsigned int index;  // first register in the answer
  float divisor = 1.0f;
  float less = 0.0f;
};

struct Version {
  int version;
  Value temperature;
  Value humidity;
  bool adjust;  // the temperature offset is added before calibration
  bool spike;   // sudden rises are held back
};

// clang-format off
inline const Version kVersions[] = {
    {1, {Kind::kUnsigned, 0, 100, 40}, {Kind::kUnsigned, 1, 100}, true, true},
    {2, {Kind::kSigned, 1, 10}, {Kind::kUnsigned, 0, 10}, true, true},
    {3, {Kind::kSignMagnitude, 0, 10}, {Kind::kUnsigned, 1, 10}, true, true},
    {4, {Kind::kSignMagnitude, 0, 10}, {Kind::kUnsigned, 1, 10}, true, true},
    // Two answers of one register each: the temperature, then the humidity.
    {5, {Kind::kUnsigned, 0, 100, 40}, {Kind::kUnsigned, 0, 100}, true, false},
    {6, {Kind::kSigned, 1, 10}, {Kind::kUnsigned, 0, 10}, true, true},
    {7, {Kind::kSigned, 0, 100}, {Kind::kUnsigned, 1, 100}, true, true},
    {8, {Kind::kSignMagnitude, 0, 10}, {Kind::kUnsigned, 1, 10}, true, true},
    {9, {Kind::kSignMagnitude, 0, 10}, {Kind::kUnsigned, 1, 10}, true, true},
    {10, {Kind::kSignMagnitude, 0, 10}, {Kind::kUnsigned, 1, 10}, true, true},
    {11, {Kind::kFloatHigh, 1}, {Kind::kFloatHigh, 3}, false, false},
    {12, {Kind::kFloatLow, 0}, {Kind::kFloatLow, 2}, false, false},
    {13, {Kind::kSigned, 0, 10}, {Kind::kUnsigned, 1, 10}, true, true},
};
// clang-format on
// Any other version reads like the sign-magnitude sensors.
inline const Version kOther = {
    0, {Kind::kSignMagnitude, 0, 10}, {Kind::kUnsigned, 1, 10}, true, true};

inline const Version& VersionOf(int version) {
  for (const Version& row : kVersions) {
    if (row.version == version) return row;
  }
  return kOther;
}

inline float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

// The raw value, or nothing when the answer is too short for it.
inline std::optional<float> Raw(const Value& value,
                                const std::vector<uint16_t>& registers) {
  const bool two =
      value.kind == Kind::kFloatHigh || value.kind == Kind::kFloatLow;
  if (registers.size() < value.index + (two ? 2u : 1u)) return std::nullopt;
  const uint16_t first = registers[value.index];
  switch (value.kind) {
    case Kind::kFloatHigh:
      return FloatFromBits(uint32_t{first} << 16 | registers[value.index + 1]);
    case Kind::kFloatLow:
      return FloatFromBits(uint32_t{registers[value.index + 1]} << 16 | first);
    case Kind::kSigned:
      return static_cast<float>(static_cast<int16_t>(first)) / value.divisor -
             value.less;
    case Kind::kSignMagnitude: {
      const float magnitude = static_cast<float>(first & 0x7FFF);
      const float signed_value = (first & 0x8000) ? -magnitude : magnitude;
      return signed_value / value.divisor - value.less;
    }
    case Kind::kUnsigned:
      break;
  }
  return static_cast<float>(first) / value.divisor - value.less;
}

struct Calibration {
  float adjust, ta, tb, a, b;
};

// value * gain, then + offset, each rounded to single precision.
inline float Calibrated(float value, float gain, float offset) {
  const float scaled = value * gain;
  return scaled + offset;
}

// The calibrated temperature of an answer; nothing for a failed read.
inline std::optional<float> Temperature(int version,
                                        const std::vector<uint16_t>& registers,
                                        const Calibration& c) {
  const Version& row = VersionOf(version);
  std::optional<float> raw = Raw(row.temperature, registers);
  if (!raw) return std::nullopt;
  float value = *raw;
  if (row.adjust) value = value + c.adjust;
  value = Calibrated(value, c.ta, c.tb);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

inline std::optional<float> Humidity(int version,
                                     const std::vector<uint16_t>& registers,
                                     const Calibration& c) {
  std::optional<float> raw = Raw(VersionOf(version).humidity, registers);
  if (!raw) return std::nullopt;
  const float value = Calibrated(*raw, c.a, c.b);
  if (!std::isfinite(value)) return std::nullopt;
  return value;
}

// The spike filter: a rise of more than 3 over a positive previous reading is
// held (the previous reading published again) for 29 rounds in a row.
struct Filtered {
  float temperature;
  int spike_count;
};

inline Filtered SpikeFilter(int version, float temperature, float previous,
                            int spike_count) {
  if (!VersionOf(version).spike || !(previous > 0.0f)) {
    return {temperature, spike_count};
  }
  if (temperature - previous > 3.0f) {
    ++spike_count;
    return {spike_count <= 29 ? previous : temperature, spike_count};
  }
  return {temperature, 0};
}

}  // namespace model
