// The run's events, one stream of them. Everything a run reports — a
// reading, an answer missing or refused, a held spike, a line that failed
// or came back, an alarm, a change report, a round that slipped — is one
// typed event with its times, its line and its devices. The console, the
// trace, the CSV file and the summary's counts are sinks of the stream:
// each event reaches them all, in one order, with one time.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/sensor-bench/output/output_health.h"
#include "tools/sensor-bench/shared/local_time.h"

namespace bench {

enum class EventKind {
  kReading,
  kNoAnswer,
  kBadFrame,
  kLateFrame,
  kException,
  kEcho,
  kSpikeHeld,
  kPortDown,  // a round not sent: its line is down
  // A round not sent: its line did not fall quiet within the answer
  // timeout, so whatever answer came could be an earlier request's.
  kNotQuiet,
  // A round whose request was answered twice: neither answer is taken.
  kTwoAnswers,
  kPortFailed,
  kPortReopened,
  kReopenFailed,
  kAlarmRaised,
  kAlarmCleared,
  kChangeReport,
  kSlippedRound,
  kBackedOff,  // a silent device is polled less often
  kFullRate,   // and at the full rate again once it answers
  // At the end of a run, per line: its transactions and busy time.
  kLineSummary,
  // A line for the console alone: what is polled, the raw view, an answer's
  // time, an operation that threw (the trace keeps its own line of that).
  kNote,
};

struct RunEvent {
  EventKind kind = EventKind::kNote;
  // When: the run's monotonic time since its start, and the wall time that
  // is (the run's start on the wall plus that), so that every sink shows
  // one time and a clock set during the run reorders nothing.
  std::chrono::microseconds t{0};
  WallClock::time_point wall{};
  std::string bus;                    // the line, for an event of the line
  std::vector<unsigned int> devices;  // its device; the line's, for a line's
  int round = 0;                      // the device's round; 0: none
  std::string text;                   // as the console shows it
  std::string registers;              // the answer of a reading or exception
  std::optional<double> temperature;  // a reading's
  std::optional<double> humidity;
  uint8_t exception_code = 0;
  // What else the trace keeps of it: a late frame's delay after the
  // timeout ("late_ms"), a held spike's sensor value ("sensor"), an alarm's
  // identifier, level, value and limit ("id", "level", "value", "limit"), a
  // change report's signal and value ("id", "value").
  Json::Value fields{Json::objectValue};
};

// "reading", "no answer", "exception 02", "port failed", ...: the name the
// trace and the CSV file give the event.
std::string EventName(const RunEvent& event);
// An exception response's code as the bench shows it: "02".
std::string ExceptionCodeText(const RunEvent& event);

class EventSink {
 public:
  virtual ~EventSink() = default;
  virtual void OnEvent(const RunEvent& event) = 0;
};

class EventStream {
 public:
  using Clock = std::chrono::steady_clock;

  EventStream();

  // A run starts: its time 0 is `epoch`, which was `wall` on the wall.
  void StartRun(Clock::time_point epoch, WallClock::time_point wall);
  Clock::time_point epoch() const { return epoch_; }
  WallClock::time_point wall_epoch() const { return wall_epoch_; }
  // The time of what is being handled: the clock the devices decide by.
  // Until it is set (and after ClearNow), events are stamped as they come.
  void SetNow(Clock::time_point now) { now_ = now; }
  void ClearNow() { now_.reset(); }

  void Add(EventSink& sink);
  void Remove(EventSink& sink);

  // Stamps the event with the time and hands it to every sink.
  void Emit(RunEvent event);
  // A kNote of one device.
  void Note(unsigned int dev, const std::string& text);

  // Whether the sinks' files took every write.
  OutputHealth& health() { return health_; }

 private:
  OutputHealth health_;
  Clock::time_point epoch_;
  WallClock::time_point wall_epoch_;
  std::optional<Clock::time_point> now_;
  std::vector<EventSink*> sinks_;
};

}  // namespace bench
