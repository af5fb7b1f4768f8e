#include "tools/sensor-bench/bus/bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "tools/sensor-bench/shared/first_few.h"
#include "tools/sensor-bench/shared/hex.h"
#include "tools/sensor-bench/shared/terminal_text.h"
#include "tools/sensor-sim/profile.h"

namespace bench {

void Bus::At(Clock::time_point now) {
  now_ = now;
  if (env_.events != nullptr) env_.events->SetNow(now);
}

void Bus::DeviceEvent(Member& member, EventKind kind, std::string text,
                      uint8_t exception_code, Json::Value fields) {
  // What the round on the line met decides how it ended; an event of a
  // round already over (a late answer's) changes nothing of it.
  if (current_ != kNone && &members_[current_] == &member) {
    Member::Met& met = member.met;
    met.garbage = met.garbage || kind == EventKind::kBadFrame;
    met.exception = met.exception || kind == EventKind::kException;
    met.timeout = met.timeout || kind == EventKind::kNoAnswer;
    met.port_down = met.port_down || kind == EventKind::kPortDown;
    met.not_quiet = met.not_quiet || kind == EventKind::kNotQuiet;
    met.two_answers = met.two_answers || kind == EventKind::kTwoAnswers;
  }
  RunEvent event;
  event.kind = kind;
  event.text = std::move(text);
  event.exception_code = exception_code;
  event.fields = std::move(fields);
  // An exception response is the answer the round got.
  if (kind == EventKind::kException) event.registers = member.raw;
  member.device->Emit(std::move(event));
}

void Bus::CountOutcome(Member& member) {
  const Member::Met met = member.met;
  member.met = {};
  RoundOutcome outcome = RoundOutcome::kGarbled;  // an answer, no reading
  if (met.port_down) {
    outcome = RoundOutcome::kPortDown;
  } else if (met.not_quiet) {
    outcome = RoundOutcome::kNotQuiet;
  } else if (member.device->published() > member.published_before) {
    outcome = RoundOutcome::kReading;
  } else if (met.two_answers) {
    outcome = RoundOutcome::kTwoAnswers;
  } else if (met.exception) {
    outcome = RoundOutcome::kException;
  } else if (met.timeout && !met.garbage) {
    outcome = RoundOutcome::kNoAnswer;
  }
  ++CountOf(member.ended, outcome);
}

Json::Value Bus::LateFields(std::chrono::microseconds late_by) {
  Json::Value fields(Json::objectValue);
  if (late_by.count() >= 0) {
    fields["late_ms"] = static_cast<double>(late_by.count()) / 1000.0;
  }
  return fields;
}

// Once for the line, naming every device on it.
void Bus::LineEvent(EventKind kind, std::string text, const std::string& why) {
  if (env_.events == nullptr) return;
  RunEvent event;
  event.kind = kind;
  event.bus = plan_.name;
  for (const Member& member : members_) {
    event.devices.push_back(member.device->id());
  }
  event.text = std::move(text);
  if (!why.empty()) event.fields["why"] = why;
  env_.events->Emit(std::move(event));
}

void Bus::Slipped(Member& member, Clock::duration late) {
  char text[96];
  std::snprintf(
      text, sizeof text, "round %d slipped: started %.1f ms after its time",
      member.rounds, std::chrono::duration<double, std::milli>(late).count());
  DeviceEvent(member, EventKind::kSlippedRound, text);
}

std::chrono::microseconds Bus::RunTime(Clock::time_point at) const {
  return std::chrono::duration_cast<std::chrono::microseconds>(at - env_.epoch);
}

void Bus::Capture(CaptureRecord::Kind kind, const Member* member,
                  const std::string& bytes, const std::string& event,
                  std::chrono::microseconds late, unsigned long long count) {
  if (env_.capture == nullptr) return;
  CaptureRecord line;
  line.kind = kind;
  line.t = RunTime(now_);
  if (member != nullptr) line.dev = member->device->id();
  if (kind != CaptureRecord::Kind::kPoll &&
      kind != CaptureRecord::Kind::kExpire &&
      kind != CaptureRecord::Kind::kSlipped &&
      kind != CaptureRecord::Kind::kSkipped &&
      kind != CaptureRecord::Kind::kPortDown &&
      kind != CaptureRecord::Kind::kQuiet &&
      kind != CaptureRecord::Kind::kNotQuiet) {
    line.port = plan_.name;
  }
  line.bytes = bytes;
  line.event = event;
  line.late = late;
  line.count = count;
  env_.capture->Write(line);
}

void Bus::StartReplay() {
  replaying_ = true;
  polling_ = true;
  for (Member& member : members_) Attach(member);
}

void Bus::Replay(const CaptureRecord& line) {
  At(env_.epoch + line.t);
  if (line.kind == CaptureRecord::Kind::kLine) {
    // The line's event as the run had it, said as the capture's.
    EventKind kind = EventKind::kNote;
    std::string why;
    for (const auto& [prefix, failed] :
         {std::pair{"failed: ", EventKind::kPortFailed},
          std::pair{"reopen failed: ", EventKind::kReopenFailed}}) {
      if (line.event.rfind(prefix, 0) == 0) {
        kind = failed;
        why = line.event.substr(std::strlen(prefix));
      }
    }
    if (line.event == "reopened") kind = EventKind::kPortReopened;
    if (kind == EventKind::kPortFailed) ++replayed_failures_;
    LineEvent(kind, "capture: port " + plan_.name + " " + line.event, why);
    if (mbap_ && kind == EventKind::kPortReopened) mbap_->Restart();
    return;
  }
  if (line.kind == CaptureRecord::Kind::kStray) {
    // Bytes of no transaction: they took the line's time all the same.
    bytes_ += line.count;
    stray_bytes_ += line.count;
    return;
  }
  const size_t index = index_of_.at(line.dev);
  Member& member = members_[index];
  switch (line.kind) {
    case CaptureRecord::Kind::kPoll:
      member.sent.clear();
      StartRound(index, now_);
      break;
    case CaptureRecord::Kind::kPortDown:
      if (current_ == index) {
        // The line failed under the round: its request is lost.
        member.device->host().modbus.Cancel();
        PortDown(member, now_);
      } else {
        member.sent.clear();
        member.down_in_capture = true;
        StartRound(index, now_);
      }
      break;
    case CaptureRecord::Kind::kNotQuiet:
      member.sent.clear();
      member.not_quiet_in_capture = true;
      StartRound(index, now_);
      break;
    case CaptureRecord::Kind::kQuiet:
      if (current_ == index) TakeHeldAnswer(index, now_);
      break;
    case CaptureRecord::Kind::kTx: {
      const std::string frame = CapturedRequest(line.bytes);
      bytes_ += frame.size();
      if (member.sent.substr(0, frame.size()) != frame) {
        ++mismatches_;
        const auto hex = [](const std::string& bytes) {
          return HexOf(reinterpret_cast<const uint8_t*>(bytes.data()),
                       bytes.size());
        };
        member.device->Say("replay: the device sent " + hex(member.sent) +
                           " where the capture has " + hex(frame));
      }
      member.sent.erase(0, frame.size());
      break;
    }
    case CaptureRecord::Kind::kRx: {
      const auto* bytes = reinterpret_cast<const uint8_t*>(line.bytes.data());
      // A gateway's answers are counted as the RTU frames they carry.
      if (!mbap_) bytes_ += line.bytes.size();
      Received(index, bytes, line.bytes.size(), now_);
      break;
    }
    case CaptureRecord::Kind::kExpire:
      CheckTimeout(now_);
      break;
    case CaptureRecord::Kind::kSlipped:
      // Said with the round's poll, which comes next.
      member.slipped_by = line.late;
      break;
    case CaptureRecord::Kind::kSkipped:
      // A round the run did not poll: counted as it was.
      ++member.rounds;
      member.device->SetRound(member.rounds);
      ++member.skipped;
      break;
    case CaptureRecord::Kind::kLine:
    case CaptureRecord::Kind::kStray:
      break;
  }
}

// Utilisation is the wire time of one interval's polls (every device once)
// over the interval: what is left of the line for more sensors.
// The line's time: its bytes at the baud rate with the silence after each
// frame (what a real line needs, emulated or not), and the waits for
// answers that never came. The busy share is both over the polling time
// (the rounds times the interval): what is left of the line for more
// sensors.
// A line's bytes at its baud rate are its time on a serial port, behind a
// serial server and on a paced emulated line. An emulated line that is not
// paced passes them at once, and a Modbus TCP gateway's serial side is its
// own: there the figure would be a line the run never waited for.
LineBudget::Wire Bus::WireKind() const {
  if (ModbusTcpFraming::For(plan_.name)) return LineBudget::Wire::kGateway;
  if (plan_.kind != BusPlan::Kind::kEmulated) return LineBudget::Wire::kTimed;
  // A replay has no emulated bus: the entries say how it was paced.
  bool paced = paced_;
  for (const Member& member : members_) {
    try {
      paced = paced ||
              sensor_sim::ReadProfile(member.device->entry().emulator).paced;
    } catch (const std::invalid_argument&) {
      // A run does not start with a profile that does not read.
    }
  }
  return paced ? LineBudget::Wire::kTimed : LineBudget::Wire::kNone;
}

Bus::LineTimes Bus::Times() const {
  LineTimes times;
  times.kind = WireKind();
  const standin::LinkSettings& link = members_.front().device->host().link;
  // The silences of a transaction are its wire time without bytes.
  if (times.kind == LineBudget::Wire::kTimed) {
    times.wire = link.WireTime(bytes_) + static_cast<long long>(transactions_) *
                                             link.TransactionWireTime(0, 0);
  }
  times.timeouts = timeout_waits_;
  for (const Member& member : members_) {
    times.rounds = std::max(times.rounds, member.rounds);
  }
  const double interval = std::chrono::duration<double>(env_.interval).count();
  if (times.kind == LineBudget::Wire::kTimed && interval > 0 &&
      times.rounds > 0) {
    times.busy_share =
        std::chrono::duration<double>(times.wire + times.timeouts).count() /
        (times.rounds * interval);
  }
  return times;
}

void Bus::PrintSummary(FILE* report, const SummaryCounts& counts) const {
  if (plan_.kind == BusPlan::Kind::kNone) return;
  const LineTimes times = Times();
  std::vector<unsigned int> devices;
  for (const Member& member : members_) {
    devices.push_back(member.device->id());
  }
  const auto seconds = [](std::chrono::microseconds d) {
    return std::chrono::duration<double>(d).count();
  };
  char text[64];
  std::string wire = UntimedWireText(times.kind);
  if (wire.empty()) {
    std::snprintf(text, sizeof text, "wire time %.3f s", seconds(times.wire));
    wire = text;
  }
  // How much of the interval the line was busy: of a timed line only.
  std::string utilisation;
  if (times.busy_share) {
    std::snprintf(text, sizeof text, ", %.1f %% of the interval",
                  100.0 * *times.busy_share);
    utilisation = text;
  } else if (times.kind == LineBudget::Wire::kTimed) {
    utilisation = ", back to back";
  }
  std::fprintf(report,
               "  bus %s: devices %s; transactions %llu, %s, timeouts %.3f "
               "s%s, port failures %u\n",
               ForTerminal(plan_.name).c_str(), FirstFew(devices).c_str(),
               transactions_, wire.c_str(), seconds(times.timeouts),
               utilisation.c_str(), counts.PortFailures(plan_.name));
}

void Bus::EmitSummary() {
  if (plan_.kind == BusPlan::Kind::kNone || env_.events == nullptr) return;
  const LineTimes times = Times();
  RunEvent event;
  event.kind = EventKind::kLineSummary;
  event.bus = plan_.name;
  for (const Member& member : members_) {
    event.devices.push_back(member.device->id());
  }
  const auto ms = [](std::chrono::microseconds d) {
    return static_cast<double>(d.count()) / 1000.0;
  };
  event.fields["transactions"] = static_cast<Json::UInt64>(transactions_);
  event.fields["wire_ms"] = times.kind == LineBudget::Wire::kTimed
                                ? Json::Value(ms(times.wire))
                                : Json::Value();
  event.fields["timeouts_ms"] = ms(times.timeouts);
  event.fields["interval_ms"] =
      std::chrono::duration<double, std::milli>(env_.interval).count();
  event.fields["busy_share"] =
      times.busy_share ? Json::Value(*times.busy_share) : Json::Value();
  event.fields["port_failures"] =
      owner_ ? owner_->failures() : replayed_failures_;
  // How each device's rounds ended: they add up to its rounds.
  Json::Value& rounds = event.fields["rounds"];
  rounds = Json::Value(Json::objectValue);
  for (const Member& member : members_) {
    RoundOutcomes ended = member.ended;
    CountOf(ended, RoundOutcome::kSkipped) = member.skipped;
    rounds[std::to_string(member.device->id())] = RoundOutcomesJson(ended);
  }
  env_.events->Emit(std::move(event));
}

}  // namespace bench
