// Settling which version a slave is when several fit its answers, never by
// a guess. In order:
//  1. What else it answered: a nonzero register that one candidate takes a
//     value from and another does not rules the other out (a version 11
//     slave holds its humidity's low word at 604, which version 12 does not
//     read; a version 12 slave its temperature's low word at 600, which
//     version 11 does not read).
//  2. Versions the plug-in reads alike (the same registers, the same way)
//     give the same reading: identical rows of its table are one, the lower
//     taken; rows that differ otherwise give the one that costs least on the
//     wire, and what the others do differently is said.
//  3. The engineer's reference instrument: the candidate clearly nearest the
//     reference is taken. Each candidate's distance is in tolerance units,
//     max(|dT| / kTemperatureTolerance, |dH| / kHumidityTolerance); the
//     nearest is taken when it is within 1 unit and the next is at least
//     kSettleMargin units further.
// Where none of these tells, the sensor stays unsettled with its candidates.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "tools/sensor-bench/scan/scan_identify.h"

namespace bench::scan_settle {

// How far a sensor may read from the reference instrument, and how much
// further the next candidate must be for the nearest to be taken.
inline constexpr double kTemperatureTolerance = 2.0;  // degC
inline constexpr double kHumidityTolerance = 5.0;     // %RH
inline constexpr double kSettleMargin = 1.0;          // tolerance units

// The room's temperature and humidity by the reference instrument.
struct Reference {
  double temperature;
  double humidity;
};

// A candidate's reading against the reference.
struct Deviation {
  int version;
  sensor_sim::Reading reading;
  double temperature;  // the reading less the reference
  double humidity;
  double units;  // in tolerance units
  bool beyond;   // beyond the tolerance
};

struct Verdict {
  std::optional<int> version;      // settled; nothing while unsettled
  std::vector<int> candidates;     // unsettled: the versions still in question
  std::vector<std::string> notes;  // what was said of the versions, in order
  std::string why;                 // unsettled: why
  // With a reference: of the version taken, or of each candidate.
  std::vector<Deviation> deviations;
};

// `candidates` as scan_identify found them (one or more), the registers the
// slave answered, and the reference when one was given.
Verdict Settle(const std::vector<scan_identify::Candidate>& candidates,
               const scan_identify::AnsweredRegisters& answered,
               const std::optional<Reference>& reference);

// The notes as one text (the entry's "version_note").
std::string NoteText(const Verdict& verdict);

// "+0.30 C, -1.20 %RH".
std::string DeviationText(const Deviation& deviation);

}  // namespace bench::scan_settle
