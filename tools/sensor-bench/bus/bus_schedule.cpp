#include "tools/sensor-bench/bus/bus.h"

#include "tools/sensor-bench/bus/duration_text.h"

#include <algorithm>

namespace bench {

void Bus::Wake(Clock::time_point now) {
  Clock::time_point at = Clock::time_point::max();
  if (current_ != kNone) {
    at = members_[current_].device->host().modbus.Deadline() +
         std::chrono::microseconds(1);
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
  ++member.rounds;
  device.SetRound(member.rounds);
  if (!More(member)) ++finished_;
  // The first poll goes out as soon as the line is open; the cadence
  // starts from it.
  const Clock::duration late = now - member.next_poll;
  if (member.rounds > 1) latest_start_ = std::max(latest_start_, late);
  At(now);
  if (replaying_) {
    // The capture says which rounds slipped, and by how much.
    if (member.slipped_by) Slipped(member, *member.slipped_by);
    member.slipped_by.reset();
  } else if (env_.interval > Clock::duration::zero() && late >= env_.interval) {
    ++slipped_;
    Capture(CaptureLine::Kind::kSlipped, &member, "", "",
            std::chrono::duration_cast<std::chrono::microseconds>(late));
    Slipped(member, late);
  }
  member.next_poll += env_.interval;
  if (member.next_poll < now) member.next_poll = now;
  current_ = index;
  last_owner_ = index;
  member.asked = now;
  if (owner_ != nullptr && !owner_->up() && !replaying_) {
    PortDown(member, now);
    return;
  }
  Capture(CaptureLine::Kind::kPoll, &member);
  device.Run("RefreshStatus",
             [&] { return Json::Value(device.device().RefreshStatus()); });
  if (device.host().modbus.InFlight()) {
    ++transactions_;
  } else {
    EndTransaction(now);  // nothing asked: a simulated sensor
  }
}

// Nothing is sent while the line is down: the round ends at once, counted
// as the port's and not the sensor's.
void Bus::PortDown(Member& member, Clock::time_point now) {
  DeviceEvent(
      member, EventKind::kPortDown,
      "port down: not polled (round " + std::to_string(member.rounds) + ")");
  EndTransaction(now);
}

void Bus::EndTransaction(Clock::time_point now) {
  Member& member = members_[current_];
  if (More(member)) due_.push({member.next_poll, current_});
  current_ = kNone;
  line_free_at_ = std::max(line_free_at_, now + silence_);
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
  Capture(CaptureLine::Kind::kExpire, &member);
  DeviceEvent(member, EventKind::kNoAnswer,
              "no answer within " + std::to_string(host.link.timeout_ms) +
                  " ms (round " + std::to_string(member.rounds) + ")");
  EndTransaction(now);
}

}  // namespace bench
