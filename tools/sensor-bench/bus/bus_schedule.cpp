#include "tools/sensor-bench/bus/bus.h"

#include "tools/sensor-bench/bus/duration_text.h"

#include <algorithm>
#include <utility>

namespace bench {

void Bus::Wake(Clock::time_point now) {
  Clock::time_point at = Clock::time_point::max();
  if (current_ != kNone) {
    const Member& member = members_[current_];
    const standin::RtuMaster& master = member.device->host().modbus;
    at = master.Holding() ? QuietAfterAnswer(member)
                          : master.Deadline() + std::chrono::microseconds(1);
  } else if (!ready_.empty()) {
    at = std::max(now, line_free_at_);
  }
  if (!due_.empty()) at = std::min(at, due_.top().at);
  if (owner_ != nullptr) {
    if (const auto deadline = owner_->Deadline()) at = std::min(at, *deadline);
  }
  if (at == Clock::time_point::max() || env_.loop == nullptr) return;
  // One timer in the loop is enough unless an earlier one is needed.
  if (at < wake_at_ || wake_at_ <= now) {
    wake_at_ = at;
    env_.loop->Cancel(wake_timer_);
    wake_timer_ = env_.loop->At(at, [this](Clock::time_point woken) {
      OnTimer(woken);
      if (env_.handled) env_.handled();
    });
  }
}

void Bus::OnTimer(Clock::time_point now) {
  At(now);
  if (owner_ != nullptr) owner_->OnTimer(now);
  TakeQuietAnswer(now);
  CheckTimeout(now);
  StartNext(now);
  Wake(now);
}

// Also right after an answer: a poll due by then goes out at once, without
// a turn through the loop's timers.
void Bus::StartNext(Clock::time_point now) {
  while (!due_.empty() && due_.top().at <= now) {
    ready_.push_back(due_.top().member);
    due_.pop();
  }
  while (current_ == kNone && !ready_.empty() && now >= line_free_at_) {
    const size_t next = ready_.front();
    ready_.pop_front();
    StartRound(next, now);
  }
}

void Bus::StartRound(size_t index, Clock::time_point now) {
  Member& member = members_[index];
  BenchDevice& device = *member.device;
  member.published_before = device.published();
  member.raw.clear();
  member.received = 0;
  member.held_at.reset();
  ++member.rounds;
  device.SetRound(member.rounds);
  if (!More(member)) ++finished_;
  // The first poll goes out as soon as the line is open, the devices of a
  // line in turn; the cadence starts from it. So a round is judged on its
  // time from the second on: its lateness, and whether it slipped.
  const Clock::duration late = now - member.next_poll;
  const bool judged = member.rounds > 1;
  if (judged) latest_start_ = std::max(latest_start_, late);
  At(now);
  if (replaying_) {
    // The capture says which rounds slipped, and by how much.
    if (member.slipped_by) Slipped(member, *member.slipped_by);
    member.slipped_by.reset();
  } else if (judged && env_.interval > Clock::duration::zero() &&
             late >= env_.interval) {
    ++slipped_;
    Capture(CaptureRecord::Kind::kSlipped, &member, "", "",
            std::chrono::duration_cast<std::chrono::microseconds>(late));
    Slipped(member, late);
  }
  member.next_poll += env_.interval;
  if (member.next_poll < now) member.next_poll = now;
  if (!replaying_ && member.every > 1 && ++member.since_poll < member.every) {
    SkipRound(index, now);
    return;
  }
  member.since_poll = 0;
  // The start of a late answer that never became whole is nobody's.
  if (late_frames_) {
    if (const size_t dropped = late_frames_->Drop(); dropped > 0) {
      Stray(dropped, now);
    }
  }
  current_ = index;
  last_owner_ = index;
  member.asked = now;
  const bool down = replaying_ ? std::exchange(member.down_in_capture, false)
                               : owner_ != nullptr && !owner_->up();
  if (down) {
    PortDown(member, now);
    return;
  }
  // Bytes still coming when the wait for quiet ran out: an answer now
  // could be to any request before this one.
  const bool not_quiet = replaying_
                             ? std::exchange(member.not_quiet_in_capture, false)
                             : quiet_at_ > now;
  if (not_quiet) {
    NotQuiet(member, now);
    return;
  }
  Capture(CaptureRecord::Kind::kPoll, &member);
  device.Run("RefreshStatus",
             [&] { return Json::Value(device.device().RefreshStatus()); });
  // The line may have failed on the request's way out: the round ended
  // then, as the port's.
  if (current_ != index) return;
  if (device.host().modbus.InFlight()) {
    ++transactions_;
  } else {
    EndTransaction(now);  // nothing asked: a simulated sensor
  }
}

// Nothing is sent while the line is down: the round ends at once, counted
// as the port's and not the sensor's.
void Bus::PortDown(Member& member, Clock::time_point now) {
  Capture(CaptureRecord::Kind::kPortDown, &member);
  DeviceEvent(
      member, EventKind::kPortDown,
      "port down: not polled (round " + std::to_string(member.rounds) + ")");
  EndTransaction(now);
}

// The round waited the answer timeout for the line to fall quiet: it ends
// unsent, and the next waits as long again at the most.
void Bus::NotQuiet(Member& member, Clock::time_point now) {
  Capture(CaptureRecord::Kind::kNotQuiet, &member);
  DeviceEvent(member, EventKind::kNotQuiet,
              "line not quiet: not polled (round " +
                  std::to_string(member.rounds) + ")");
  EndTransaction(now);
}

Clock::time_point Bus::QuietAfterAnswer(const Member& member) const {
  const Clock::time_point whole = member.held_at.value_or(now_);
  return std::min(quiet_at_, std::max(member.device->host().modbus.Deadline(),
                                      whole + silence_));
}

void Bus::TakeQuietAnswer(Clock::time_point now) {
  if (current_ == kNone || replaying_) return;
  Member& member = members_[current_];
  if (!member.device->host().modbus.Holding()) {
    member.held_at.reset();
    return;
  }
  if (!member.held_at) member.held_at = now;
  if (now < QuietAfterAnswer(member)) return;
  Capture(CaptureRecord::Kind::kQuiet, &member);
  TakeHeldAnswer(current_, now);
}

void Bus::TakeHeldAnswer(size_t index, Clock::time_point now) {
  Member& member = members_[index];
  member.device->host().modbus.Quiet();
  member.held_at.reset();
  const uint8_t nothing = 0;
  Deliver(index, &nothing, 0);
  quiet_kept_ = true;
  EndRoundIfDone(now);
  quiet_kept_ = false;
}

void Bus::EndTransaction(Clock::time_point now) {
  Member& member = members_[current_];
  CountOutcome(member);
  if (More(member)) due_.push({member.next_poll, current_});
  current_ = kNone;
  if (!std::exchange(quiet_kept_, false)) {
    line_free_at_ = std::max(line_free_at_, now + silence_);
  }
  late_until_ = now + member.device->host().link.AnswerTimeout();
  // The start of another device's late answer, cut off by this
  // transaction's end: that device's still.
  if (!held_.empty()) {
    const std::string bytes = std::move(held_);
    held_.clear();
    DeliverCaptured(held_for_, reinterpret_cast<const uint8_t*>(bytes.data()),
                    bytes.size());
  }
}

// A device that has not answered kSilentRounds rounds in a row costs the
// others on its line a timeout each round: it is polled every 2nd, then
// 4th, up to every kMostSkipped-th round, said once, and at the full rate
// again when it answers.
constexpr unsigned int kSilentRounds = 3;
constexpr unsigned int kMostSkipped = 8;

void Bus::SkipRound(size_t index, Clock::time_point /*now*/) {
  Member& member = members_[index];
  ++member.skipped;
  Capture(CaptureRecord::Kind::kSkipped, &member);
  if (More(member)) due_.push({member.next_poll, index});
}

void Bus::Unanswered(Member& member) {
  // Alone on its line, a silent device costs nobody anything.
  if (members_.size() < 2) return;
  if (++member.silent < kSilentRounds || member.every >= kMostSkipped) return;
  const bool first = member.every == 1;
  member.every *= 2;
  member.since_poll = 0;
  if (first) {
    DeviceEvent(member, EventKind::kBackedOff,
                "no answer " + std::to_string(member.silent) +
                    " rounds in a row: polled less often (every " +
                    std::to_string(kMostSkipped) +
                    "th round at the most) until it answers");
  }
}

void Bus::Answered(Member& member) {
  member.silent = 0;
  if (member.every == 1) return;
  member.every = 1;
  member.since_poll = 0;
  DeviceEvent(member, EventKind::kFullRate,
              "answering again: polled every round");
}

void Bus::EndRoundIfDone(Clock::time_point now) {
  if (current_ == kNone) return;
  Member& member = members_[current_];
  standin::RtuMaster& master = member.device->host().modbus;
  if (member.device->published() > member.published_before) {
    if (env_.timing) {
      member.device->Say(
          "answered in " +
          Milliseconds(std::chrono::duration_cast<std::chrono::microseconds>(
              now - member.asked)));
    }
    // The text-line sensor answers in text: its Modbus request is moot.
    master.Cancel();
    EndTransaction(now);
  } else if (!master.InFlight()) {
    EndTransaction(now);
  }
}

void Bus::CheckTimeout(Clock::time_point now) {
  if (current_ == kNone) return;
  Member& member = members_[current_];
  HostPrivate& host = member.device->host();
  if (!host.modbus.ExpireIfDue()) return;
  // The replay gives up on the request at the same point.
  Capture(CaptureRecord::Kind::kExpire, &member);
  // In the capture's whole µs, so that its replay sums the same waits.
  timeout_waits_ += RunTime(now) - RunTime(member.asked);
  Unanswered(member);
  DeviceEvent(member, EventKind::kNoAnswer,
              "no answer within " + std::to_string(host.link.timeout_ms) +
                  " ms (round " + std::to_string(member.rounds) + ")");
  EndTransaction(now);
}

}  // namespace bench
