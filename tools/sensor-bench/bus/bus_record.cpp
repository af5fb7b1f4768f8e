#include "tools/sensor-bench/bus/bus.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <utility>

#include "tools/sensor-bench/shared/hex.h"

namespace bench {

void Bus::At(Clock::time_point now) {
  now_ = now;
  if (env_.events != nullptr) env_.events->SetNow(now);
}

void Bus::DeviceEvent(Member& member, EventKind kind, std::string text,
                      uint8_t exception_code) {
  RunEvent event;
  event.kind = kind;
  event.text = std::move(text);
  event.exception_code = exception_code;
  // An exception response is the answer the round got.
  if (kind == EventKind::kException) event.registers = member.raw;
  member.device->Emit(std::move(event));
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

void Bus::Capture(CaptureRecord::Kind kind, const Member* member,
                  const std::string& bytes, const std::string& event,
                  std::chrono::microseconds late) {
  if (env_.capture == nullptr) return;
  CaptureRecord line;
  line.kind = kind;
  line.t =
      std::chrono::duration_cast<std::chrono::microseconds>(now_ - env_.epoch);
  if (member != nullptr) line.dev = member->device->id();
  if (kind != CaptureRecord::Kind::kPoll &&
      kind != CaptureRecord::Kind::kExpire &&
      kind != CaptureRecord::Kind::kSlipped &&
      kind != CaptureRecord::Kind::kSkipped) {
    line.port = plan_.name;
  }
  line.bytes = bytes;
  line.event = event;
  line.late = late;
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
    LineEvent(kind, "capture: port " + plan_.name + " " + line.event, why);
    if (mbap_ && kind == EventKind::kPortReopened) mbap_->Restart();
    return;
  }
  const size_t index = index_of_.at(line.dev);
  Member& member = members_[index];
  switch (line.kind) {
    case CaptureRecord::Kind::kPoll:
      member.sent.clear();
      StartRound(index, now_);
      break;
    case CaptureRecord::Kind::kTx: {
      const std::string frame = CapturedRequest(line.bytes);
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
Bus::LineTimes Bus::Times() const {
  LineTimes times;
  const standin::LinkSettings& link = members_.front().device->host().link;
  // The silences of a transaction are its wire time without bytes.
  times.wire = link.WireTime(bytes_) + static_cast<long long>(transactions_) *
                                           link.TransactionWireTime(0, 0);
  times.timeouts = timeout_waits_;
  for (const Member& member : members_) {
    times.rounds = std::max(times.rounds, member.rounds);
  }
  const double interval = std::chrono::duration<double>(env_.interval).count();
  if (interval > 0 && times.rounds > 0) {
    times.busy_share =
        std::chrono::duration<double>(times.wire + times.timeouts).count() /
        (times.rounds * interval);
  }
  return times;
}

void Bus::PrintSummary(FILE* report, const SummaryCounts& counts) const {
  if (plan_.kind == BusPlan::Kind::kNone) return;
  const LineTimes times = Times();
  std::string devices;
  for (const Member& member : members_) {
    devices +=
        (devices.empty() ? "" : ", ") + std::to_string(member.device->id());
  }
  std::string utilisation = "back to back";
  if (times.busy_share) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %% of the interval",
                  100.0 * *times.busy_share);
    utilisation = text;
  }
  const auto seconds = [](std::chrono::microseconds d) {
    return std::chrono::duration<double>(d).count();
  };
  std::fprintf(report,
               "  bus %s: devices %s; transactions %llu, wire time %.3f s, "
               "timeouts %.3f s, %s, port failures %u\n",
               plan_.name.c_str(), devices.c_str(), transactions_,
               seconds(times.wire), seconds(times.timeouts),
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
  event.fields["wire_ms"] = ms(times.wire);
  event.fields["timeouts_ms"] = ms(times.timeouts);
  event.fields["interval_ms"] =
      std::chrono::duration<double, std::milli>(env_.interval).count();
  event.fields["busy_share"] =
      times.busy_share ? Json::Value(*times.busy_share) : Json::Value();
  event.fields["port_failures"] = owner_ ? owner_->failures() : 0;
  env_.events->Emit(std::move(event));
}

}  // namespace bench
