/*
 * Turns the events of single devices into tallies per line, and emits a note into the same stream
 * when a line looks silent. The constructor builds the tallies before it registers for events;
 * OnEvent updates them, and each no-answer event makes SayIfSilent decide again.
 */
#include "tools/sensor-bench/output/line_health.h"

#include <utility>

namespace bench {

LineHealth::LineHealth(EventStream& events, const std::vector<Watched>& lines)
    : events_(events) {
  for (const Watched& line : lines) {
    if (line.devices.empty()) continue;
    // The size before the push_back below is the index this line's state will get, so skipped
    // lines leave no gap.
    for (const unsigned int dev : line.devices) line_of_[dev] = lines_.size();
    State state;
    state.line = line;
    lines_.push_back(std::move(state));
  }
  events_.Add(*this);
}

LineHealth::~LineHealth() { events_.Remove(*this); }

void LineHealth::OnEvent(const RunEvent& event) {
  // The note emitted by SayIfSilent comes back here within Emit; its bus name makes it drop out.
  if (event.devices.size() != 1 || !event.bus.empty()) return;
  const auto at = line_of_.find(event.devices.front());
  if (at == line_of_.end()) return;
  State& state = lines_[at->second];
  switch (event.kind) {
    case EventKind::kReading:
    case EventKind::kException:
    case EventKind::kTwoAnswers:  // too many answers: the settings are right
      state.answered = true;
      return;
    case EventKind::kBadFrame:
      ++state.bad_frames;
      return;
    case EventKind::kNoAnswer:
      ++state.failed[event.devices.front()];
      SayIfSilent(state);
      return;
    default:
      return;
  }
}

void LineHealth::SayIfSilent(State& state) {
  if (state.answered || state.said) return;
  for (const unsigned int dev : state.line.devices) {
    const auto failed = state.failed.find(dev);
    // With devices 7 and 8, three failures of 7 and one of 8 stay unsaid; the second of 8 brings
    // the note.
    if (failed == state.failed.end() || failed->second < kFailedRounds) return;
  }
  state.said = true;
  const std::string rounds =
      " in " + std::to_string(kFailedRounds) + " rounds of each device";
  RunEvent note;
  note.bus = state.line.bus;
  note.devices = state.line.devices;
  note.text =
      (state.bad_frames > 0
           ? "no answer on " + state.line.bus + " passed its check" + rounds +
                 " (" + std::to_string(state.bad_frames) + " bad frames)"
           : "no slave on " + state.line.bus + " answered" + rounds) +
      ": the line's baud rate or parity may be wrong";
  events_.Emit(std::move(note));
}

}  // namespace bench
