#include "tools/sensor-bench/bus/bus.h"

#include "tools/sensor-bench/bus/duration_text.h"

#include <algorithm>
#include <cstdio>
#include <set>
#include <string>
#include <utility>

#include "host/stand_in/host_private.h"

namespace bench {

namespace {

// The most of a text sensor's round kept for the raw view.
constexpr size_t kRawTextLimit = 256;

// An answer's registers as the raw view shows them and the CSV file keeps
// them: "holding 1..2: 6500 4550", "input 600: exception 02".
std::string RegistersText(const standin::RtuAnswer& answer) {
  const uint8_t function = answer.function & 0x7F;
  std::string text =
      function == standin::rtu::kReadInputRegisters ? "input " : "holding ";
  if (answer.exception) {
    char code[8];
    std::snprintf(code, sizeof code, "%02X", answer.exception_code);
    return text + std::to_string(answer.start) + ": exception " + code;
  }
  text += std::to_string(answer.start) + ".." +
          std::to_string(answer.start + answer.registers.size() - 1) + ":";
  for (const uint16_t value : answer.registers) {
    text += " " + std::to_string(value);
  }
  return text;
}

}  // namespace

void Bus::Route(const uint8_t* data, size_t len, Clock::time_point now) {
  if (current_ == kNone) {
    if (last_owner_ == kNone) {
      Stray(len, now);  // nobody has asked anything yet
      return;
    }
    // Late bytes keep the line busy, but no longer than the timeout after
    // the transaction they came after: no line can stop the bus.
    quiet_at_ = std::max(quiet_at_, now + silence_);
    line_free_at_ = std::max(line_free_at_, std::min(quiet_at_, late_until_));
    if (!late_frames_) {
      std::set<uint8_t> slaves;
      for (const Member& member : members_) {
        slaves.insert(static_cast<uint8_t>(member.device->host().link.slave));
      }
      late_frames_.emplace(std::move(slaves));
    }
    const size_t stray = late_frames_->Feed(
        data, len, [this](uint8_t slave, const std::string& frame) {
          DeliverCaptured(MemberAt(slave),
                          reinterpret_cast<const uint8_t*>(frame.data()),
                          frame.size());
        });
    if (stray > 0) Stray(stray, now);
    return;
  }
  quiet_at_ = std::max(quiet_at_, now + silence_);
  line_free_at_ = std::max(line_free_at_, quiet_at_);
  if (TakeLateAnswer(data, len, now)) return;
  members_[current_].received += len;
  DeliverCaptured(current_, data, len);
}

namespace {

// The length of the answer frame that starts `frame` (slave, function,
// byte count): 0 while it cannot be told yet, kNoAnswer for bytes that
// start no read answer.
constexpr size_t kNoAnswer = static_cast<size_t>(-1);

size_t AnswerFrameLength(const std::string& frame) {
  if (frame.size() < 2) return 0;
  const auto function = static_cast<uint8_t>(frame[1]);
  if ((function & standin::rtu::kExceptionBit) != 0) {
    return standin::rtu::kExceptionLength;
  }
  if (function != standin::rtu::kReadHoldingRegisters &&
      function != standin::rtu::kReadInputRegisters) {
    return kNoAnswer;
  }
  if (frame.size() < 3) return 0;
  return 5 + static_cast<size_t>(static_cast<uint8_t>(frame[2]));
}

}  // namespace

// A slow slave's answer that comes in the next device's transaction is that
// slave's late frame, not the next device's bad frame: its address, its
// function and its CRC show whose it is. Only bytes at the start of a
// transaction's answer are looked at, and only for a device whose last
// round went unanswered.
bool Bus::TakeLateAnswer(const uint8_t* data, size_t len,
                         Clock::time_point now) {
  Member& current = members_[current_];
  if (held_.empty()) {
    if (current.received > 0 || len == 0) return false;
    const uint8_t slave = data[0];
    held_for_ = kNone;
    for (size_t i = 0; i < members_.size(); ++i) {
      const Member& other = members_[i];
      if (i != current_ && other.silent > 0 &&
          other.device->host().link.slave == slave &&
          current.device->host().link.slave != slave) {
        held_for_ = i;
      }
    }
    if (held_for_ == kNone) return false;
  }
  held_.append(reinterpret_cast<const char*>(data), len);
  const size_t need = AnswerFrameLength(held_);
  if (need == 0) return true;  // too few bytes to tell yet
  if (need != kNoAnswer && held_.size() < need) return true;
  if (need != kNoAnswer &&
      standin::rtu::CrcMatches(reinterpret_cast<const uint8_t*>(held_.data()),
                               need)) {
    const std::string frame = held_.substr(0, need);
    const std::string rest = held_.substr(need);
    held_.clear();
    DeliverCaptured(held_for_, reinterpret_cast<const uint8_t*>(frame.data()),
                    frame.size());
    if (!rest.empty()) {
      Route(reinterpret_cast<const uint8_t*>(rest.data()), rest.size(), now);
    }
    return true;
  }
  // Not the other device's answer after all: the bytes are this
  // transaction's.
  const std::string bytes = std::move(held_);
  held_.clear();
  current.received += bytes.size();
  DeliverCaptured(current_, reinterpret_cast<const uint8_t*>(bytes.data()),
                  bytes.size());
  return true;
}

void Bus::DeliverCaptured(size_t index, const uint8_t* data, size_t len) {
  if (env_.capture != nullptr) {
    Capture(CaptureRecord::Kind::kRx, &members_[index],
            std::string(reinterpret_cast<const char*>(data), len));
  }
  Deliver(index, data, len);
}

size_t Bus::MemberAt(uint8_t slave) const {
  for (size_t i = 0; i < members_.size(); ++i) {
    if (members_[i].device->host().link.slave == slave) return i;
  }
  return kNone;
}

// Bytes of no transaction: counted, and said at most every few seconds
// rather than a line each.
void Bus::Stray(size_t len, Clock::time_point now) {
  constexpr auto kSayEvery = std::chrono::seconds(10);
  Capture(CaptureRecord::Kind::kStray, nullptr, "", "", {}, len);
  stray_bytes_ += len;
  stray_unsaid_ += len;
  if (stray_said_at_ != Clock::time_point{} &&
      now - stray_said_at_ < kSayEvery) {
    return;
  }
  LineEvent(EventKind::kNote, std::to_string(stray_unsaid_) +
                                  " bytes on the line outside any "
                                  "transaction, dropped");
  stray_unsaid_ = 0;
  stray_said_at_ = now;
}

void Bus::Deliver(size_t index, const uint8_t* data, size_t len) {
  Member& member = members_[index];
  BenchDevice& device = *member.device;
  unsigned char copy[SMDSPDevice::kRxBufferSize];
  std::copy(data, data + len, copy);
  if (member.text) {
    // The line as the sensor sent it, its line breaks shown as spaces.
    for (size_t i = 0; i < len && member.raw.size() < kRawTextLimit; ++i) {
      const char c = static_cast<char>(data[i]);
      if (c == '\n') continue;
      member.raw += c == '\r' ? ' ' : c;
    }
  }
  device.Run("process", [&] {
    return Json::Value(
        device.device().process(copy, static_cast<unsigned int>(len)));
  });
  ReportLineEvents(member);
}

// Says in its round what the master refused or skipped of the bytes just
// received.
void Bus::ReportLineEvents(Member& member) {
  const std::string round = " (round " + std::to_string(member.rounds) + ")";
  standin::RtuMaster& master = member.device->host().modbus;
  for (const standin::RtuEvent& event : master.TakeEvents()) {
    switch (event.kind) {
      case standin::RtuEvent::Kind::kBadFrame:
        DeviceEvent(member, EventKind::kBadFrame, "bad frame dropped" + round);
        break;
      case standin::RtuEvent::Kind::kLateFrame:
        DeviceEvent(
            member, EventKind::kLateFrame,
            "late frame dropped" + round +
                (event.late_by.count() >= 0
                     ? ": " + Milliseconds(event.late_by) + " after the timeout"
                     : ": after the answer"),
            0, LateFields(event.late_by));
        break;
      case standin::RtuEvent::Kind::kTwoAnswers:
        DeviceEvent(member, EventKind::kTwoAnswers,
                    "two answers in one round: none taken, either may answer "
                    "an earlier request" +
                        round);
        break;
      case standin::RtuEvent::Kind::kException: {
        char code[8];
        std::snprintf(code, sizeof code, "%02X", event.exception_code);
        DeviceEvent(member, EventKind::kException,
                    "exception response" + round + ": " + code + " " +
                        standin::rtu::ExceptionName(event.exception_code),
                    event.exception_code);
        break;
      }
    }
  }
  ReportEchoes(member);
}

// The adapter's echoes of the request, which the master skipped: said
// before the answer behind them.
void Bus::ReportEchoes(Member& member) {
  const unsigned int echoes = member.device->host().modbus.counters().echoes;
  for (; member.echoes < echoes; ++member.echoes) {
    DeviceEvent(
        member, EventKind::kEcho,
        "adapter echo skipped (round " + std::to_string(member.rounds) + ")");
  }
}

// What the sensor itself measured, decoded from a whole answer of its
// version's registers before any calibration; nothing for any other answer.
std::optional<sensor_sim::Reading> Bus::SensorReading(
    const Member& member, const standin::RtuAnswer& answer) const {
  const sensor_sim::RegisterLayout* map = member.layout;
  if (map == nullptr || answer.exception || answer.function != map->function ||
      answer.start != map->round_start ||
      answer.registers.size() != map->register_count) {
    return std::nullopt;
  }
  std::vector<uint16_t> table(map->round_start + map->register_count, 0);
  std::copy(answer.registers.begin(), answer.registers.end(),
            table.begin() + map->round_start);
  return sensor_sim::Decode(*map, table.data());
}

// The registers of each answer, as the raw view shows them and the CSV
// file keeps them: "holding 1..2: 6500 4550".
void Bus::OnAnswer(Member& member, const standin::RtuAnswer& answer) {
  // The sensor's own values: " = 25.00 C, 45.50 %RH".
  const std::optional<sensor_sim::Reading> reading =
      SensorReading(member, answer);
  if (reading) member.device->SetSensorTemperature(reading->temperature);
  // The registers' text is for the raw view and the CSV file alone.
  if (env_.raw || env_.answers) {
    const std::string text = RegistersText(answer);
    // A two-step sensor's round is both of its answers.
    member.raw += (member.raw.empty() ? "" : "; ") + text;
    if (env_.raw) {
      char values[64] = "";
      if (reading) {
        std::snprintf(values, sizeof values, " = %.2f C, %.2f %%RH",
                      reading->temperature, reading->humidity);
      }
      member.device->Say("raw  " + text + values);
    }
  }
  // What the master refused before this answer, and the answer's own
  // exception, are said before its reading.
  ReportLineEvents(member);
  Answered(member);
}

}  // namespace bench
