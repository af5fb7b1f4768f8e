// The sensors of an emulated bus as a file describes them:
//   {"sensors": [{"slave": 1, "version": 1, "profile": {...}}, ...]}
// "profile" is the profile object of profile.h (optional).
#pragma once

#include <vector>

#include <json/value.h>

#include "tools/sensor-sim/sim_slave.h"

namespace sensor_sim {

// Throws std::invalid_argument naming the sensor and member that is wrong.
std::vector<SlaveOptions> ReadBusFile(const Json::Value& bus);

}  // namespace sensor_sim
