// The members of the device's JSON snapshot of the latest reading, which
// rule-file rows and threshold entries name.
#pragma once

namespace snapshot_names {

inline constexpr char kTemperature[] = "温度";
inline constexpr char kHumidity[] = "湿度";
inline constexpr char kUpdateTime[] = "更新时间";

// The members that hold numbers, which alarms can be checked against.
inline constexpr const char* kNumericValues[] = {kTemperature, kHumidity};

}  // namespace snapshot_names
