/*
 * Turns a version's register layout into the registers its two values occupy, checks whether what
 * a slave returned looks like a room's reading, and words why several versions may still be in
 * doubt. Unused looks at raw registers, Plausible at two decoded readings; neither calls the
 * other. WhyAlike and VersionList take the candidates that passed and only produce text for the
 * report and the verdict.
 */
#include "tools/sensor-bench/scan/scan_identify.h"

#include <cmath>
#include <cstddef>

namespace bench::scan_identify {

namespace {

// How far two reads a moment apart may differ.
constexpr double kTemperatureDrift = 2;
constexpr double kHumidityDrift = 5;

bool Wide(sensor_sim::Encoding encoding) {
  return encoding == sensor_sim::Encoding::kFloatHighFirst ||
         encoding == sensor_sim::Encoding::kFloatLowFirst;
}

bool SameBlock(const sensor_sim::RegisterLayout& a,
               const sensor_sim::RegisterLayout& b) {
  return a.function == b.function && a.round_start == b.round_start &&
         a.register_count == b.register_count;
}

bool SameField(const sensor_sim::Field& a, const sensor_sim::Field& b) {
  return a.address == b.address && a.encoding == b.encoding;
}

}  // namespace

// The temperature's registers come first, then the humidity's, all in the layout's one table. A
// float at 602 yields 602 and 603; any other encoding yields its own address alone.
std::vector<Register> ValueRegisters(const sensor_sim::RegisterLayout& map) {
  std::vector<Register> out;
  for (const sensor_sim::Field& field : {map.temperature, map.humidity}) {
    out.emplace_back(map.function, field.address);
    if (Wide(field.encoding)) {
      out.emplace_back(map.function, static_cast<uint16_t>(field.address + 1));
    }
  }
  return out;
}

bool Unused(const sensor_sim::Field& field, const std::vector<uint16_t>& t) {
  // `t` is indexed by register address, not by offset into a block, so it must reach past `last`.
  // The size_t counter can step beyond 65535, where a 16-bit one would wrap to 0.
  const size_t last = field.address + (Wide(field.encoding) ? 1u : 0u);
  for (size_t at = field.address; at <= last; ++at) {
    if (t[at] != 0) return false;
  }
  return true;
}

bool Plausible(const sensor_sim::Reading& a, const sensor_sim::Reading& b) {
  for (const sensor_sim::Reading& r : {a, b}) {
    // NaN compares false with every bound, so the range tests alone would let it by.
    if (!std::isfinite(r.temperature) || !std::isfinite(r.humidity) ||
        r.temperature < kLowestTemperature ||
        r.temperature > kHighestTemperature || r.humidity < 0 ||
        r.humidity > kHighestHumidity) {
      return false;
    }
  }
  // Both limits are inclusive: 21.0 and 23.0 C agree, 21.0 and 23.1 C do not.
  return std::fabs(a.temperature - b.temperature) <= kTemperatureDrift &&
         std::fabs(a.humidity - b.humidity) <= kHumidityDrift;
}

// Needs at least one candidate, for front(). Comparing each with the first is enough, since
// equality carries over to the rest.
std::string WhyAlike(const std::vector<Candidate>& candidates) {
  const sensor_sim::RegisterLayout& first = *candidates.front().map;
  bool same_block = true;
  bool same_fields = true;
  for (const Candidate& c : candidates) {
    same_block = same_block && SameBlock(first, *c.map);
    same_fields = same_fields &&
                  SameField(first.temperature, c.map->temperature) &&
                  SameField(first.humidity, c.map->humidity);
  }
  if (same_block && same_fields) {
    return "they read the same registers alike";
  }
  if (same_block) {
    return "they read the same registers, and their values fit each "
           "reading of them; compare each reading with the room's";
  }
  return "it answers the registers of each, with values that fit each; "
         "compare each reading with the room's";
}

std::string VersionList(const std::vector<Candidate>& candidates) {
  std::string out;
  for (size_t i = 0; i < candidates.size(); ++i) {
    if (i > 0) out += i + 1 == candidates.size() ? " and " : ", ";
    out += std::to_string(candidates[i].version);
  }
  return out;
}

}  // namespace bench::scan_identify
