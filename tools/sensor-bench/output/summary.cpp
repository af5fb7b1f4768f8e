/*
 * Tallies run events in two maps, one keyed by device id and one by line name. OnEvent sends an
 * event either to its line's failure count or, by its kind, to one field of its device's
 * DeviceCounts. Both lookups search without inserting, so asking about an unknown id or line
 * leaves the maps unchanged.
 */
#include "tools/sensor-bench/output/summary.h"

namespace bench {

namespace {

// Which count each event of a device adds to; null for none.
unsigned int* CountOf(EventKind kind, DeviceCounts& counts) {
  switch (kind) {
    case EventKind::kReading:
      return &counts.readings;
    case EventKind::kNoAnswer:
      return &counts.timeouts;
    case EventKind::kBadFrame:
      return &counts.bad_frames;
    case EventKind::kLateFrame:
      return &counts.late_frames;
    case EventKind::kException:
      return &counts.exceptions;
    case EventKind::kEcho:
      return &counts.echoes;
    case EventKind::kSpikeHeld:
      return &counts.spikes;
    case EventKind::kAlarmRaised:
    case EventKind::kAlarmCleared:
      return &counts.alarm_changes;
    case EventKind::kChangeReport:
      return &counts.change_reports;
    case EventKind::kSlippedRound:
      return &counts.slipped;
    case EventKind::kPortDown:
      return &counts.port_down;
    case EventKind::kNotQuiet:
      return &counts.not_quiet;
    case EventKind::kTwoAnswers:
      return &counts.two_answers;
    case EventKind::kBackedOff:
    case EventKind::kFullRate:
    case EventKind::kLineSummary:
    case EventKind::kPortFailed:
    case EventKind::kPortReopened:
    case EventKind::kReopenFailed:
    case EventKind::kNote:
      return nullptr;
  }
  return nullptr;
}

}  // namespace

void SummaryCounts::OnEvent(const RunEvent& event) {
  // A port failure that names no line falls through to the device path, where CountOf gives null
  // and nothing is added.
  if (event.kind == EventKind::kPortFailed && !event.bus.empty()) {
    ++port_failures_[event.bus];
    return;
  }
  // An event naming several devices adds to none of them: devices {7, 8} change no count.
  if (event.devices.size() != 1) return;
  // This creates a zero entry even for a kind that is not counted; Of returns the same zeros
  // either way.
  DeviceCounts& counts = devices_[event.devices.front()];
  if (unsigned int* count = CountOf(event.kind, counts)) ++*count;
}

DeviceCounts SummaryCounts::Of(unsigned int dev) const {
  const auto found = devices_.find(dev);
  return found == devices_.end() ? DeviceCounts{} : found->second;
}

unsigned int SummaryCounts::PortFailures(const std::string& bus) const {
  const auto found = port_failures_.find(bus);
  return found == port_failures_.end() ? 0 : found->second;
}

}  // namespace bench
