/*
 * Names events and hands each one to the registered sinks, stamped on a single time axis. StartRun
 * pairs a steady-clock instant with a wall time; Emit measures from the first and adds the result
 * to the second. Sinks are called directly, in the order they were added, and one may emit again
 * from its OnEvent.
 */
#include "tools/sensor-bench/output/run_event.h"

#include <algorithm>
#include <cstdio>

namespace bench {

namespace {

struct KindName {
  EventKind kind;
  const char* name;
};

const KindName kNames[] = {
    {EventKind::kReading, "reading"},
    {EventKind::kNoAnswer, "no answer"},
    {EventKind::kBadFrame, "bad frame"},
    {EventKind::kLateFrame, "late frame"},
    {EventKind::kException, "exception"},
    {EventKind::kEcho, "adapter echo"},
    {EventKind::kSpikeHeld, "spike held"},
    {EventKind::kPortDown, "port down"},
    {EventKind::kNotQuiet, "line not quiet"},
    {EventKind::kTwoAnswers, "two answers"},
    {EventKind::kPortFailed, "port failed"},
    {EventKind::kPortReopened, "port reopened"},
    {EventKind::kReopenFailed, "reopen failed"},
    {EventKind::kAlarmRaised, "alarm raised"},
    {EventKind::kAlarmCleared, "alarm cleared"},
    {EventKind::kChangeReport, "change report"},
    {EventKind::kSlippedRound, "slipped round"},
    {EventKind::kBackedOff, "polled less often"},
    {EventKind::kFullRate, "polled at full rate"},
    {EventKind::kLineSummary, "line summary"},
    {EventKind::kNote, "note"},
};

}  // namespace

std::string ExceptionCodeText(const RunEvent& event) {
  char code[8];
  // Code 2 gives "02" and 11 gives "0B"; a byte never needs more than two digits.
  std::snprintf(code, sizeof code, "%02X", unsigned{event.exception_code});
  return code;
}

std::string EventName(const RunEvent& event) {
  if (event.kind == EventKind::kException) {
    return "exception " + ExceptionCodeText(event);
  }
  for (const KindName& entry : kNames) {
    if (entry.kind == event.kind) return entry.name;
  }
  return "note";
}

EventStream::EventStream()
    : epoch_(Clock::now()), wall_epoch_(WallClock::now()) {}

void EventStream::StartRun(Clock::time_point epoch,
                           WallClock::time_point wall) {
  epoch_ = epoch;
  wall_epoch_ = wall;
}

// Only the address is kept, so a sink must be removed before it is destroyed.
void EventStream::Add(EventSink& sink) { sinks_.push_back(&sink); }

void EventStream::Remove(EventSink& sink) {
  sinks_.erase(std::remove(sinks_.begin(), sinks_.end(), &sink), sinks_.end());
}

void EventStream::Emit(RunEvent event) {
  const Clock::time_point at = now_ ? *now_ : Clock::now();
  event.t = std::chrono::duration_cast<std::chrono::microseconds>(at - epoch_);
  // With the epoch at 10 s and now at 12.5 s, t is 2500000 µs, and a run begun at 20:00:00 stamps
  // 20:00:02.5.
  event.wall =
      wall_epoch_ + std::chrono::duration_cast<WallClock::duration>(event.t);
  // A sink must not call Add or Remove from OnEvent: either can invalidate this loop's iterators.
  for (EventSink* sink : sinks_) sink->OnEvent(event);
}

void EventStream::Note(unsigned int dev, const std::string& text) {
  RunEvent event;
  event.devices = {dev};
  event.text = text;
  Emit(std::move(event));
}

}  // namespace bench
