// How each round of a device ended, one count per outcome, for the summary
// of its line: the counts of a device add up to the rounds it was polled
// or passed over. A round still on the line when a run is stopped is in
// none of them.
#pragma once

#include <array>
#include <cstddef>
#include <iterator>

#include <json/value.h>

namespace bench {

enum class RoundOutcome {
  kReading,     // it published a reading
  kNoAnswer,    // nothing came within the answer timeout
  kGarbled,     // what came was no answer it could read
  kException,   // the sensor answered with an exception response
  kPortDown,    // not sent, or lost with the line: the line was down
  kSkipped,     // not polled: the device was silent, polled less often
  kNotQuiet,    // not sent: the line did not fall quiet before it
  kTwoAnswers,  // answered twice: neither answer taken
};

// The names the trace gives them, in the order of RoundOutcome.
inline constexpr const char* kRoundOutcomeNames[] = {
    "reading",   "no_answer", "garbled",   "exception",
    "port_down", "skipped",   "not_quiet", "two_answers"};

using RoundOutcomes = std::array<unsigned int, std::size(kRoundOutcomeNames)>;

inline unsigned int& CountOf(RoundOutcomes& counts, RoundOutcome outcome) {
  return counts[static_cast<size_t>(outcome)];
}

// {"reading": n, "no_answer": n, ...}
inline Json::Value RoundOutcomesJson(const RoundOutcomes& counts) {
  Json::Value out(Json::objectValue);
  for (size_t i = 0; i < counts.size(); ++i) {
    out[kRoundOutcomeNames[i]] = counts[i];
  }
  return out;
}

}  // namespace bench
