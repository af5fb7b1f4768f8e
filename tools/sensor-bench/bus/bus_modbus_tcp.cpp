#include "tools/sensor-bench/bus/bus.h"

#include "tools/sensor-bench/bus/duration_text.h"

namespace bench {

namespace {

// The capture format from which a Modbus TCP line's bytes are the bytes
// that went over TCP.
constexpr int kWireBytesFormat = 3;

}  // namespace

void Bus::Received(size_t owner, const uint8_t* data, size_t len,
                   Clock::time_point now) {
  if (!mbap_) {
    Deliver(owner, data, len);
    EndRoundIfDone(now);
    return;
  }
  for (const ModbusTcpFraming::Piece& piece : mbap_->Received(data, len)) {
    if (piece.kind == ModbusTcpFraming::Piece::Kind::kDropped) {
      Member& member = members_[owner];
      DeviceEvent(
          member, EventKind::kBadFrame,
          "bad frame dropped (round " + std::to_string(member.rounds) + ")");
      continue;
    }
    // The serial line behind the gateway carried it as an RTU frame.
    bytes_ += piece.frame.size();
    const ModbusTcpFraming::Asker& asker = piece.asker;
    if (piece.latest && current_ == asker.member &&
        members_[current_].rounds == asker.round) {
      Deliver(current_, piece.frame.data(), piece.frame.size());
      EndRoundIfDone(now);
    } else {
      LateAnswer(asker, now);
    }
  }
}

// The answer to a request the device's master gave up on, or that another
// request followed: the device's, said as its master says a late frame.
void Bus::LateAnswer(const ModbusTcpFraming::Asker& asker,
                     Clock::time_point now) {
  Member& member = members_[asker.member];
  // In the capture's whole µs, as the replay has them.
  const std::chrono::microseconds late_by =
      RunTime(now) - RunTime(asker.asked) -
      std::chrono::duration_cast<std::chrono::microseconds>(
          member.device->host().link.AnswerTimeout());
  DeviceEvent(member, EventKind::kLateFrame,
              "late frame dropped (round " + std::to_string(asker.round) + ")" +
                  (late_by.count() >= 0
                       ? ": " + Milliseconds(late_by) + " after the timeout"
                       : ": after the next request"),
              0, LateFields(late_by));
}

std::string Bus::WrapRequest(const uint8_t* data, size_t len) {
  std::string wire = mbap_->Wrap(data, len);
  if (!wire.empty()) RequestSent(wire);
  return wire;
}

// The run and the replay alike: the answers with this request's ids are
// for the device whose transaction is on the line.
std::optional<standin::rtu::Bytes> Bus::RequestSent(const std::string& wire) {
  ModbusTcpFraming::Asker asker;
  if (current_ != kNone) {
    asker.member = current_;
    asker.round = members_[current_].rounds;
    asker.asked = now_;
  }
  return mbap_->Sent(wire, asker);
}

// A Modbus TCP request is compared as the RTU frame it was; bytes that are
// no request, as they are.
std::string Bus::CapturedRequest(const std::string& bytes) {
  if (!mbap_) return bytes;
  const std::optional<standin::rtu::Bytes> frame = RequestSent(bytes);
  return frame ? std::string(frame->begin(), frame->end()) : bytes;
}

void Bus::ReplayFormat(int format) {
  if (format < kWireBytesFormat) mbap_.reset();
  // Before it, the capture's answers were taken as soon as they were whole.
  constexpr int kQuietFormat = 5;
  hold_answers_ = format >= kQuietFormat;
  for (Member& member : members_) {
    member.device->host().modbus.HoldUntilQuiet(hold_answers_ && !mbap_);
  }
}

}  // namespace bench
