// Telling a slave's sensor version from its answers: whether a version's
// registers, read twice, hold a room's temperature and humidity, and, when
// several versions fit, why they cannot be told apart.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "tools/sensor-sim/register_layout.h"

namespace bench::scan_identify {

// What a room sensor can read: the values scan takes for a reading, and
// the reference readings it accepts.
inline constexpr double kLowestTemperature = -40;
inline constexpr double kHighestTemperature = 125;
inline constexpr double kHighestHumidity = 100;

// A register of the slave: its table (the read function, 0x03 holding or
// 0x04 input) and its address.
using Register = std::pair<uint8_t, uint16_t>;
// Every register the slave answered a read of, with its value.
using AnsweredRegisters = std::map<Register, uint16_t>;

// The registers a version takes its two values from (a float's two).
std::vector<Register> ValueRegisters(const sensor_sim::RegisterLayout& map);

// A version whose registers fit, with what they read.
struct Candidate {
  int version;
  const sensor_sim::RegisterLayout* map;
  sensor_sim::Reading reading;
};

// A value whose registers are all zero is an unused register, as a slave
// that answers every address gives it, not a reading.
bool Unused(const sensor_sim::Field& field, const std::vector<uint16_t>& t);

// Whether two reads a moment apart are a room's, and agree.
bool Plausible(const sensor_sim::Reading& a, const sensor_sim::Reading& b);

// Why versions that all fit cannot be told apart on this slave.
std::string WhyAlike(const std::vector<Candidate>& candidates);

// "1, 4 and 11".
std::string VersionList(const std::vector<Candidate>& candidates);

}  // namespace bench::scan_identify
