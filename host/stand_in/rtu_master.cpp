/*
 * Follows one read request at a time from sending to answer, timeout or cancellation. Request
 * clears the old state and sets the deadline, Receive gathers bytes in buffer_, and NextAnswer
 * searches them for an answer, discarding noise and the echo. A whole answer stays at the front of
 * the buffer with its length in held_ until Held decodes or voids it. When holding is on, the
 * caller must report the quiet line through Quiet before the answer comes out.
 */
#include "host/stand_in/rtu_master.h"

#include <algorithm>

namespace standin {

RtuMaster::RtuMaster() : clock_([] { return Clock::now(); }) {}

void RtuMaster::SetTiming(std::chrono::milliseconds answer_timeout,
                          std::chrono::microseconds frame_silence) {
  answer_timeout_ = answer_timeout;
  frame_silence_ = frame_silence;
}

void RtuMaster::SetClock(std::function<Clock::time_point()> clock) {
  clock_ = std::move(clock);
}

// Leaves expired_at_, the counters and the events alone, so late bytes can still be measured after
// a timeout.
void RtuMaster::EndRequest() {
  in_flight_ = false;
  buffer_.clear();
  dropping_ = false;
  held_ = 0;
  quiet_ = false;
}

rtu::Bytes RtuMaster::Request(uint8_t slave, uint8_t function, uint16_t start,
                              uint16_t count) {
  EndRequest();
  in_flight_ = true;
  slave_ = slave;
  function_ = function;
  start_ = start;
  count_ = count;
  deadline_ = clock_() + answer_timeout_;
  // From here on, an earlier timeout no longer dates late bytes.
  expired_at_.reset();
  ++counters_.requests;
  request_ = rtu::ReadRequest(slave, function, start, count);
  echo_possible_ = true;
  return request_;
}

bool RtuMaster::ExpireIfDue() {
  // A clock reading equal to the deadline is still in time.
  if (!in_flight_ || held_ > 0 || clock_() <= deadline_) return false;
  EndRequest();
  expired_at_ = deadline_;
  ++counters_.timeouts;
  return true;
}

void RtuMaster::Cancel() { EndRequest(); }

std::vector<RtuEvent> RtuMaster::TakeEvents() {
  std::vector<RtuEvent> out;
  out.swap(events_);
  return out;
}

void RtuMaster::Note(RtuEvent event) {
  if (keep_events_) events_.push_back(event);
}

void RtuMaster::Receive(const uint8_t* data, size_t len) {
  if (len == 0) return;
  // Must run before the bytes are stored, or an answer arriving after the deadline would be taken
  // as valid.
  ExpireIfDue();
  const Clock::time_point now = clock_();
  if (!in_flight_) {
    // Nothing waits for these bytes, however many chunks they come in.
    LateBytes(now);
    return;
  }
  // A held answer is exempt: silence behind a whole frame is expected and must not discard it.
  if (held_ == 0 && !buffer_.empty() && frame_silence_.count() > 0 &&
      now - last_byte_ > frame_silence_) {
    // The sender went quiet inside a frame: under the strict rule that
    // frame is over.
    buffer_.clear();
    ++counters_.bad_frames;
    Note({RtuEvent::Kind::kBadFrame});
    dropping_ = false;
  }
  last_byte_ = now;
  buffer_.insert(buffer_.end(), data, data + len);
}

// Counts one late frame per call, however many bytes the buffer or chunk held.
void RtuMaster::LateBytes(Clock::time_point now) {
  buffer_.clear();
  ++counters_.late_frames;
  RtuEvent event{RtuEvent::Kind::kLateFrame};
  if (expired_at_) {
    // With a deadline at 1000 ms, bytes seen at 1200 ms are late by 200000 us.
    event.late_by = std::chrono::duration_cast<std::chrono::microseconds>(
        now - *expired_at_);
  }
  Note(event);
}

// The offset must lie inside the buffer, since the first byte is read unchecked. The length is
// meaningful to callers only on kComplete.
RtuMaster::Match RtuMaster::AnswerAt(size_t offset, size_t& length) const {
  const size_t have = buffer_.size() - offset;
  const uint8_t* frame = buffer_.data() + offset;
  if (frame[0] != slave_) return Match::kNone;
  if (have < 2) return Match::kPrefix;
  if (frame[1] == (function_ | rtu::kExceptionBit)) {
    length = rtu::kExceptionLength;
  } else if (frame[1] == function_) {
    if (have < 3) return Match::kPrefix;
    // A read of 2 registers must announce 4 data bytes, and its answer is 9 bytes long.
    if (frame[2] != 2 * count_) return Match::kNone;
    length = rtu::AnswerLength(count_);
  } else {
    return Match::kNone;
  }
  if (have < length) return Match::kPrefix;
  return rtu::CrcMatches(frame, length) ? Match::kComplete : Match::kNone;
}

RtuMaster::Match RtuMaster::EchoAt(size_t offset) const {
  if (!echo_possible_) return Match::kNone;
  // Compares only what has arrived, so a partial echo counts as a prefix and is waited for.
  const size_t have = std::min(buffer_.size() - offset, request_.size());
  if (!std::equal(request_.begin(), request_.begin() + have,
                  buffer_.begin() + offset)) {
    return Match::kNone;
  }
  return have == request_.size() ? Match::kEcho : Match::kPrefix;
}

// An intact answer wins over the echo; a start of either is waited for.
RtuMaster::Match RtuMaster::MatchAt(size_t offset, size_t& length) const {
  // Answer and echo share their first two bytes; the third is a byte count in one and the high
  // byte of the start in the other.
  const Match answer = AnswerAt(offset, length);
  if (answer == Match::kComplete) return answer;
  const Match echo = EchoAt(offset);
  if (echo == Match::kEcho) {
    length = request_.size();
    return echo;
  }
  return answer == Match::kPrefix || echo == Match::kPrefix ? Match::kPrefix
                                                            : Match::kNone;
}

void RtuMaster::DropFront(size_t count) {
  // The flag survives between chunks, so a long run of noise adds one bad frame, not one per call.
  if (!dropping_) {
    ++counters_.bad_frames;
    Note({RtuEvent::Kind::kBadFrame});
  }
  dropping_ = true;
  buffer_.erase(buffer_.begin(), buffer_.begin() + count);
}

std::optional<RtuAnswer> RtuMaster::NextAnswer() {
  if (buffer_.empty()) return std::nullopt;
  if (!in_flight_) {
    LateBytes(clock_());
    return std::nullopt;
  }
  if (held_ > 0) return Held();
  size_t length = 0;
  // The offset moves only past bytes that can start nothing; after an echo is removed the search
  // restarts at the front.
  for (size_t offset = 0; offset < buffer_.size();) {
    const Match match = MatchAt(offset, length);
    if (match == Match::kNone) {
      ++offset;
      continue;
    }
    // Moves the match to the front, where Held expects it; its length is unaffected.
    if (offset > 0) DropFront(offset);
    offset = 0;
    if (match == Match::kPrefix) return std::nullopt;
    if (match == Match::kEcho) {
      // The adapter's echo of our own request: no fault of the line.
      buffer_.erase(buffer_.begin(), buffer_.begin() + length);
      // One echo is skipped per request; a second copy is treated as foreign bytes.
      echo_possible_ = false;
      dropping_ = false;
      ++counters_.echoes;
      continue;
    }
    dropping_ = false;
    held_ = length;
    return Held();
  }
  // Nothing left can begin a frame. The buffer may also be empty here, when the echo was all it
  // held.
  if (!buffer_.empty()) DropFront(buffer_.size());
  return std::nullopt;
}

bool RtuMaster::SecondAnswerBehindHeld() const {
  size_t length = 0;
  for (size_t offset = held_; offset < buffer_.size(); ++offset) {
    // Only a complete, matching answer counts; noise or a partial frame behind the held one does
    // not void it.
    if (AnswerAt(offset, length) == Match::kComplete) return true;
  }
  return false;
}

std::optional<RtuAnswer> RtuMaster::Held() {
  // Checked before quiet_, so a second answer voids the first even after Quiet was called.
  if (hold_ && SecondAnswerBehindHeld()) {
    EndRequest();
    ++counters_.two_answers;
    Note({RtuEvent::Kind::kTwoAnswers});
    return std::nullopt;
  }
  // Without holding, the answer goes out in the same call that found it.
  if (hold_ && !quiet_) return std::nullopt;
  RtuAnswer answer;
  answer.function = buffer_[1];
  answer.start = start_;
  answer.exception = (answer.function & rtu::kExceptionBit) != 0;
  if (answer.exception) {
    answer.exception_code = buffer_[2];
    ++counters_.exceptions;
    Note({RtuEvent::Kind::kException, answer.exception_code});
  } else {
    // Data starts at index 3, high byte first: 0x01 0x2C becomes 300.
    for (unsigned int i = 0; i < count_; ++i) {
      answer.registers.push_back(
          static_cast<uint16_t>(buffer_[3 + 2 * i] << 8 | buffer_[4 + 2 * i]));
    }
    ++counters_.answers;
  }
  // What came behind it stays: the next look finds it late.
  buffer_.erase(buffer_.begin(), buffer_.begin() + held_);
  // Reset one by one because EndRequest would also clear the bytes left behind the answer.
  in_flight_ = false;
  held_ = 0;
  quiet_ = false;
  return answer;
}

}  // namespace standin
