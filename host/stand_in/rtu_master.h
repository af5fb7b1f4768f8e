// The Modbus-RTU master of one device: the one request in flight, the
// answer bytes gathered for it, and what went wrong on the line.
//
// An answer is taken when its slave address, function, byte count and CRC
// all match the request in flight, however the port chunked it and whatever
// pauses came between its bytes within the answer timeout, as common masters
// read a line. Bytes that cannot start such an answer are dropped one at a
// time until one can (garbled or foreign frames); bytes that arrive while no
// request is in flight, its timeout included, are late and dropped. An
// adapter that echoes what it sends (no echo suppression) puts the request
// itself in front of the answer: it is skipped. Sending a request first
// discards whatever was still buffered, so a late answer is never taken for
// the next request's.
//
// The 3.5-character silence of the serial line guide, which ends a frame
// wherever the sender pauses, applies only when set (SetTiming).
//
// RTU carries no transaction id: an answer says its slave, function and
// length, never which request it answers. A master that holds each whole
// answer until the line falls quiet behind it (HoldUntilQuiet) sees a
// second answer to the same request right behind the first, as when a
// stalled serial server sends every queued answer at once; then either may
// answer an earlier request, and neither is taken.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "host/stand_in/rtu_frame.h"

namespace standin {

struct RtuCounters {
  unsigned int requests = 0;
  unsigned int answers = 0;
  unsigned int exceptions = 0;
  unsigned int timeouts = 0;
  unsigned int bad_frames = 0;   // garbled, foreign, short, cut by silence
  unsigned int late_frames = 0;  // arrived with no request in flight
  unsigned int echoes = 0;       // the request, echoed by the adapter
  unsigned int two_answers = 0;  // requests answered twice: none taken
};

// A frame that matched the request in flight.
struct RtuAnswer {
  uint8_t function = 0;
  uint16_t start = 0;  // the first register the request asked for
  bool exception = false;
  uint8_t exception_code = 0;
  std::vector<uint16_t> registers;
};

// Something the master refused or noticed, for a report that names it.
struct RtuEvent {
  enum class Kind { kBadFrame, kLateFrame, kException, kTwoAnswers };
  Kind kind;
  uint8_t exception_code = 0;
  // A late frame: how long after its request's deadline it came; negative
  // when no request had timed out (a repeat after the answer was taken).
  std::chrono::microseconds late_by{-1};
};

class RtuMaster {
 public:
  using Clock = std::chrono::steady_clock;

  RtuMaster();

  // Timing of the line. A non-zero silence cuts a partial frame after that
  // much quiet (the strict reading of the serial line guide); zero never
  // does.
  void SetTiming(std::chrono::milliseconds answer_timeout,
                 std::chrono::microseconds frame_silence);
  // Where the time comes from (tests step it by hand).
  void SetClock(std::function<Clock::time_point()> clock);
  // Whether events are kept for TakeEvents (the counters run either way).
  void KeepEvents(bool keep) { keep_events_ = keep; }
  // Whether a whole answer waits until the caller says the line fell quiet
  // behind it (Quiet) before NextAnswer hands it out; a second whole answer
  // to the same request before then voids both.
  void HoldUntilQuiet(bool hold) { hold_ = hold; }

  // Starts a request and returns its frame. Buffered input is discarded.
  rtu::Bytes Request(uint8_t slave, uint8_t function, uint16_t start,
                     uint16_t count);
  // Adds received bytes. A request whose timeout has passed is given up
  // first; with a frame silence set, a partial frame followed by a long
  // enough silence is dropped.
  void Receive(const uint8_t* data, size_t len);
  // The next answer to the request in flight among the buffered bytes, if
  // complete. Taking it ends the request.
  std::optional<RtuAnswer> NextAnswer();

  bool InFlight() const { return in_flight_; }
  // A whole answer is held, waiting for the line to fall quiet behind it.
  bool Holding() const { return held_ > 0; }
  // The line fell quiet behind the held answer: NextAnswer hands it out.
  void Quiet() { quiet_ = true; }
  // Gives the request up when its timeout has passed; true if it did. A
  // held answer came in time: the request is not given up while it waits.
  bool ExpireIfDue();
  // Ends the request without counting a timeout (the round ended otherwise).
  void Cancel();
  // When the request in flight times out.
  Clock::time_point Deadline() const { return deadline_; }
  const RtuCounters& counters() const { return counters_; }
  // The events since the last call, oldest first.
  std::vector<RtuEvent> TakeEvents();

 private:
  enum class Match { kNone, kPrefix, kComplete, kEcho };
  Match MatchAt(size_t offset, size_t& length) const;
  Match AnswerAt(size_t offset, size_t& length) const;
  Match EchoAt(size_t offset) const;
  void DropFront(size_t count);
  void Note(RtuEvent event);
  void LateBytes(Clock::time_point now);
  // The held answer, once the line was quiet behind it; nothing while it
  // waits, or when a second answer came behind it.
  std::optional<RtuAnswer> Held();
  bool SecondAnswerBehindHeld() const;
  void EndRequest();

  std::function<Clock::time_point()> clock_;
  std::chrono::milliseconds answer_timeout_{1000};
  std::chrono::microseconds frame_silence_{0};

  bool in_flight_ = false;
  uint8_t slave_ = 0;
  uint8_t function_ = 0;
  uint16_t start_ = 0;
  uint16_t count_ = 0;
  rtu::Bytes request_;          // the frame in flight, to know its echo
  bool echo_possible_ = false;  // its echo has not been seen yet
  Clock::time_point deadline_{};
  std::optional<Clock::time_point> expired_at_;  // deadline of the last
                                                 // request that timed out

  rtu::Bytes buffer_;
  Clock::time_point last_byte_{};
  bool dropping_ = false;  // a dropped run is counted once
  bool hold_ = false;
  size_t held_ = 0;     // the length of the whole answer at the front
  bool quiet_ = false;  // the line was quiet behind it
  RtuCounters counters_;
  bool keep_events_ = false;
  std::vector<RtuEvent> events_;
};

}  // namespace standin
