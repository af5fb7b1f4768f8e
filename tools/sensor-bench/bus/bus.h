// One line of a run and the devices on it. The bus runs one transaction at
// a time on its line (a device's round, from its poll until it published,
// its answer was refused or the answer timeout passed), keeps the line's
// inter-frame silence between transactions, and hands what it receives to
// the device whose transaction it is. RTU carries no transaction id, so a
// round is only as sure as the line's quiet around it: a request goes out
// once the line fell quiet (a round whose line does not fall quiet within
// the answer timeout is not sent, "line not quiet"), and an answer is taken
// once the line fell quiet behind it (a second answer to the same request
// right behind it voids both, "two answers"). Each device keeps its own cadence
// as far as the line allows; a device that stopped answering costs the line
// only its timeout. The line itself is the LineOwner's: while it is down
// (failed, or not there yet at the start) the devices' rounds are not sent
// but counted as "port down", and the first round after it came back is
// read.
//
// The bus's code is in five files: bus.cpp (the line's side: start, send,
// receive), bus_schedule.cpp (the transactions and their timers),
// bus_answers.cpp (what is said of each answer), bus_record.cpp (its
// events, the capture, the replay of one, the summary) and
// bus_modbus_tcp.cpp (a Modbus TCP gateway's requests and answers, whose
// ids say which device each answer is for).
#pragma once

#include <chrono>
#include <cstdio>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <queue>
#include <string>
#include <vector>

#include "host/stand_in/host_private.h"
#include "tools/event_loop/event_loop.h"
#include "tools/sensor-bench/bus/bus_plan.h"
#include "tools/sensor-bench/bus/line_budget.h"
#include "tools/sensor-bench/bus/round_outcome.h"
#include "tools/sensor-bench/line/line_owner.h"
#include "tools/sensor-bench/line/modbus_tcp_framing.h"
#include "tools/sensor-bench/line/rtu_late_frames.h"
#include "tools/sensor-bench/output/capture.h"
#include "tools/sensor-bench/output/run_event.h"
#include "tools/sensor-bench/output/summary.h"
#include "tools/sensor-sim/emulated_bus.h"
#include "tools/sensor-sim/register_layout.h"

namespace bench {

using Clock = std::chrono::steady_clock;

// What a bus needs of the run loop.
struct BusEnv {
  event_loop::Loop* loop = nullptr;  // the run's: the line, the wakes
  Clock::duration interval{};        // between the polls of one device
  int rounds = 0;                    // per device; 0: until stopped
  bool raw = false;                  // a line with each answer's registers
  bool timing = false;               // a line with each answer's response time
  bool answers = false;  // the answers' text is wanted: raw, or a CSV file
  EventStream* events = nullptr;     // where the bus's events go
  CaptureWriter* capture = nullptr;  // every byte on the lines
  Clock::time_point epoch{};         // the start of the run: capture time 0
  // Serves the run's emulated sensors, all of them on one thread.
  std::shared_ptr<sensor_sim::ServeLoop> emulators;
  // Called after each event and wake the bus handled (Bus::SetHandled).
  std::function<void()> handled;
};

class Bus : private LineOwner::Listener {
 public:
  // The most a line's bytes are read in one turn of the run loop.
  static constexpr size_t kReadPerTurn = size_t{64} * 1024;

  Bus(BusPlan plan, BusEnv env);
  ~Bus() override;

  Bus(const Bus&) = delete;
  Bus& operator=(const Bus&) = delete;

  // So that the run sees the bus done.
  void SetHandled(std::function<void()> handled) {
    env_.handled = std::move(handled);
  }
  // Opens the line (an emulated bus's sensors first) and schedules the first
  // polls: at once, or once a serial server's first connect has ended. A
  // line that cannot be opened is retried. False, with a line for the bus,
  // when its emulated sensors cannot be made.
  bool Start(Clock::time_point now);
  // The devices were attached to the line: the bus is part of the run's
  // summary.
  bool Opened() const { return polling_; }
  // Due polls, the answer timeout, the next transaction, a reopen.
  void OnTimer(Clock::time_point now);
  // Replaying a capture instead: the devices are attached to no line, and
  // each capture record of theirs is played at its time.
  void StartReplay();
  bool Holds(unsigned int dev) const { return index_of_.count(dev) > 0; }
  bool Named(const std::string& port) const { return plan_.name == port; }
  void Replay(const CaptureRecord& line);
  // The format of the capture being replayed (its header's): before
  // format 3 a Modbus TCP line's bytes were captured as RTU frames.
  void ReplayFormat(int format);
  // The run's interval, as the capture being replayed records it.
  void ReplayInterval(Clock::duration interval) { env_.interval = interval; }
  // Capture lines whose request the replay did not send as captured.
  unsigned int mismatches() const { return mismatches_; }

  // Every device polled its rounds and nothing is in flight.
  bool Done() const;
  // A device on it failed during the run (its line did), even if the line
  // came back.
  bool Failed() const {
    return refused_ || (owner_ != nullptr && owner_->failures() > 0);
  }

  // Rounds started an interval or more after their time, so that the
  // device's cadence lost a round; how late the latest start was.
  unsigned long long slipped() const { return slipped_; }
  Clock::duration latest_start() const { return latest_start_; }
  // The descriptors a bus of this plan holds while it runs.
  static size_t Descriptors(const BusPlan& plan);

  // Rounds polled by `device` (a device on this bus), and of those the ones
  // skipped while it did not answer.
  int RoundsOf(const BenchDevice* device) const;
  unsigned int SkippedOf(const BenchDevice* device) const;
  // One summary line for the line, or nothing for a device without one.
  void PrintSummary(FILE* report, const SummaryCounts& counts) const;
  // The same as an event, for the trace.
  void EmitSummary();

 private:
  struct Member {
    BenchDevice* device;
    Clock::time_point next_poll;
    int rounds = 0;
    unsigned int published_before = 0;
    bool text = false;  // the text-line sensor (version 8)
    // The sensor's registers as the emulator lays them out, to decode its
    // own values from an answer (null for the text-line sensor).
    const sensor_sim::RegisterLayout* layout = nullptr;
    std::string raw;            // the round's answer as received
    std::string sent;           // replay: the request the device sent
    Clock::time_point asked{};  // when the round's request went out
    unsigned int echoes = 0;    // the adapter's echoes already reported
    size_t received = 0;        // bytes received in the round
    // Rounds in a row without an answer; a device past kSilentRounds is
    // polled every `every`-th round only, until it answers.
    unsigned int silent = 0;
    unsigned int every = 1;
    unsigned int since_poll = 0;
    unsigned int skipped = 0;  // rounds not polled for that
    // Replay: how late the capture says the next round started, when it
    // slipped; and that the capture says it was not sent, the line down.
    std::optional<std::chrono::microseconds> slipped_by;
    bool down_in_capture = false;
    bool not_quiet_in_capture = false;  // the capture says: line not quiet
    // When the master's held answer was first seen whole.
    std::optional<Clock::time_point> held_at;
    // What the round on the line met so far, and how its rounds ended.
    struct Met {
      bool garbage = false;
      bool exception = false;
      bool timeout = false;
      bool port_down = false;
      bool not_quiet = false;
      bool two_answers = false;
    } met;
    RoundOutcomes ended{};
  };
  struct LineTimes {
    // Whether the line's bytes take a real line's time; the wire time and
    // busy share are figures of a timed line only.
    LineBudget::Wire kind = LineBudget::Wire::kTimed;
    std::chrono::microseconds wire{0};  // bytes and the silences after them
    std::chrono::microseconds timeouts{0};
    int rounds = 0;
    std::optional<double> busy_share;  // none back to back
  };
  LineBudget::Wire WireKind() const;
  LineTimes Times() const;

  struct Due {
    Clock::time_point at;
    size_t member;
    bool operator>(const Due& other) const { return at > other.at; }
  };

  // What the line owner tells of the line.
  void LineUp(bool first, Clock::time_point now) override;
  void LineReadable(Clock::time_point now) override;
  void LineFailed(const std::string& why, bool opened_before,
                  Clock::duration retry_in, Clock::time_point now) override;
  void ReopenFailed(const std::string& why, Clock::duration retry_in,
                    Clock::time_point now) override;
  void LineRefused(const std::string& why, Clock::time_point now) override;
  void LineHandled(Clock::time_point now) override;

  // The devices start their rounds.
  void Polling(Clock::time_point now);
  void Attach(Member& member);
  void Send(const uint8_t* data, size_t len);
  void Receive(Clock::time_point now);
  // Hands received bytes to the device they are for: the one whose
  // transaction it is, another device whose late answer they are, or the
  // one whose transaction just ended (late bytes); nobody's after that.
  void Route(const uint8_t* data, size_t len, Clock::time_point now);
  // Bytes that may be another device's late answer, held until they are
  // one or cannot be; true when they were taken.
  bool TakeLateAnswer(const uint8_t* data, size_t len, Clock::time_point now);
  void DeliverCaptured(size_t member, const uint8_t* data, size_t len);
  void Stray(size_t len, Clock::time_point now);
  // The member at `slave`, one of the line's slave addresses.
  size_t MemberAt(uint8_t slave) const;
  // Bytes received while `owner`'s transaction is or was on the line, in
  // a run and in a replay.
  void Received(size_t owner, const uint8_t* data, size_t len,
                Clock::time_point now);
  void Deliver(size_t member, const uint8_t* data, size_t len);
  // On a Modbus TCP line: a request as it goes over TCP, and back.
  std::string WrapRequest(const uint8_t* data, size_t len);
  std::optional<standin::rtu::Bytes> RequestSent(const std::string& wire);
  // Replay: a request of the capture as the master sent it.
  std::string CapturedRequest(const std::string& bytes);
  void LateAnswer(const ModbusTcpFraming::Asker& asker, Clock::time_point now);
  void ReportLineEvents(Member& member);
  void ReportEchoes(Member& member);
  void OnAnswer(Member& member, const standin::RtuAnswer& answer);
  std::optional<sensor_sim::Reading> SensorReading(
      const Member& member, const standin::RtuAnswer& answer) const;
  // The time of the event being handled, for the devices and the events.
  void At(Clock::time_point now);
  // An event of one device in its round, and one of the line.
  // `fields`: what the trace keeps of it beside the text.
  void DeviceEvent(Member& member, EventKind kind, std::string text,
                   uint8_t exception_code = 0,
                   Json::Value fields = Json::Value(Json::objectValue));
  // The round on the line has ended: counted by its outcome.
  void CountOutcome(Member& member);
  // What the trace keeps of a late frame: how long after the timeout it
  // came, when it came after it.
  static Json::Value LateFields(std::chrono::microseconds late_by);
  // `why`: what failed, kept by the trace beside the console's text.
  void LineEvent(EventKind kind, std::string text, const std::string& why = "");
  void Slipped(Member& member, Clock::duration late);
  void StartNext(Clock::time_point now);
  void StartRound(size_t member, Clock::time_point now);
  void EndRoundIfDone(Clock::time_point now);
  void EndTransaction(Clock::time_point now);
  void CheckTimeout(Clock::time_point now);
  // A round while the line is down: not sent.
  void PortDown(Member& member, Clock::time_point now);
  // A round whose line did not fall quiet before it: not sent.
  void NotQuiet(Member& member, Clock::time_point now);
  // The held answer of the transaction on the line, once the line fell
  // quiet behind it: the master takes it (and the capture says so).
  void TakeQuietAnswer(Clock::time_point now);
  void TakeHeldAnswer(size_t member, Clock::time_point now);
  // When the line is quiet behind the held answer of `member`: the quiet
  // after its last byte, and no later than its answer timeout (or
  // a silence after it was whole, when that is later) however the line
  // goes on.
  Clock::time_point QuietAfterAnswer(const Member& member) const;
  // A round of a silent device that is not polled.
  void SkipRound(size_t member, Clock::time_point now);
  // The device answered, or its round timed out: its polling rate.
  void Answered(Member& member);
  void Unanswered(Member& member);
  void Wake(Clock::time_point now);
  bool More(const Member& member) const;
  // `at` as the capture stamps it: whole µs since the start of the run.
  std::chrono::microseconds RunTime(Clock::time_point at) const;
  void Capture(CaptureRecord::Kind kind, const Member* member,
               const std::string& bytes = "", const std::string& event = "",
               std::chrono::microseconds late = {},
               unsigned long long count = 0);

  BusPlan plan_;
  BusEnv env_;
  std::vector<Member> members_;
  std::map<unsigned int, size_t> index_of_;  // by data id
  // The time of the event being handled: the clock of the devices' masters,
  // so that a capture's time stamps are the times they decided by.
  Clock::time_point now_{};
  bool replaying_ = false;
  unsigned int mismatches_ = 0;
  unsigned int replayed_failures_ = 0;  // the capture's "failed" lines
  std::shared_ptr<sensor_sim::EmulatedBus> emulated_;
  std::string path_;  // what is opened: the port, or the emulated bus's pty
  std::unique_ptr<LineOwner> owner_;  // null for simulated sensors
  // A Modbus TCP gateway's framing, on such a line only.
  std::optional<ModbusTcpFraming> mbap_ = ModbusTcpFraming::For(plan_.name);
  bool polling_ = false;
  bool paced_ = false;    // an emulated line with a real line's timing
  bool refused_ = false;  // the port can never be opened as named

  std::priority_queue<Due, std::vector<Due>, std::greater<Due>> due_;
  std::deque<size_t> ready_;
  static constexpr size_t kNone = static_cast<size_t>(-1);
  size_t current_ = kNone;       // whose transaction is on the line
  size_t last_owner_ = kNone;    // whose transaction was, for late bytes
  size_t finished_ = 0;          // devices that polled all their rounds
  Clock::time_point wake_at_{};  // the earliest wake asked of the loop
  event_loop::Loop::TimerId wake_timer_ = 0;  // the loop's timer for it
  Clock::time_point line_free_at_{};
  // The line's frame silence: how long it is silent before it counts as
  // quiet. A line without character time (a pty that is not paced) has
  // none: it is quiet once what it holds was read, so two answers written
  // together are read together.
  std::chrono::microseconds silence_{0};
  // The quiet after the last byte received: from then on, unless more
  // bytes come.
  Clock::time_point quiet_at_{};
  // Whether the masters hold each whole answer until the line is quiet
  // behind it: on RTU lines, and in the replay of captures that record it.
  bool hold_answers_ = true;
  // The round ended as the line fell quiet behind its answer: the silence
  // after the transaction was kept already.
  bool quiet_kept_ = false;

  unsigned long long slipped_ = 0;
  Clock::duration latest_start_{};
  unsigned long long transactions_ = 0;
  unsigned long long bytes_ = 0;  // sent and received
  // From each unanswered request to its timeout.
  std::chrono::microseconds timeout_waits_{0};
  // Late bytes keep the line busy until the answer timeout after the
  // transaction they came after, no longer.
  Clock::time_point late_until_{};
  unsigned long long stray_bytes_ = 0;
  unsigned long long stray_unsaid_ = 0;
  Clock::time_point stray_said_at_{};
  // The bytes between transactions, cut into the late answers of the
  // slaves on the line by their addresses and CRCs (RTU lines; made at the
  // first such bytes); the rest are nobody's, counted and said now and then.
  std::optional<RtuLateFrames> late_frames_;
  // Bytes held as another device's possible late answer, and whose.
  std::string held_;
  size_t held_for_ = kNone;
};

}  // namespace bench
