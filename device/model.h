// The device type this plug-in adds: the model name the host asks for, and
// the stem of the model's rule files.
#pragma once

namespace device_model {

inline constexpr char kModelName[] = "general_temp_humid";

}  // namespace device_model
