#include "tools/sensor-bench/bus/bus.h"

#include "tools/sensor-bench/bus/duration_text.h"

#include "host/stand_in/host_private.h"
#include "tools/sensor-bench/shared/settings_view.h"
#include "tools/sensor-sim/emulator.h"

namespace bench {

namespace {

constexpr int kTextVersion = 8;

}  // namespace

Bus::Bus(BusPlan plan, BusEnv env)
    : plan_(std::move(plan)), env_(std::move(env)) {
  for (BenchDevice* device : plan_.devices) {
    index_of_[device->id()] = members_.size();
    Member member{};
    member.device = device;
    members_.push_back(std::move(member));
  }
}

Bus::~Bus() {
  if (env_.loop != nullptr) env_.loop->Cancel(wake_timer_);
  owner_.reset();
}

bool Bus::More(const Member& member) const {
  return env_.rounds == 0 || member.rounds < env_.rounds;
}

unsigned int Bus::SkippedOf(const BenchDevice* device) const {
  for (const Member& member : members_) {
    if (member.device == device) return member.skipped;
  }
  return 0;
}

int Bus::RoundsOf(const BenchDevice* device) const {
  for (const Member& member : members_) {
    if (member.device == device) return member.rounds;
  }
  return 0;
}

size_t Bus::Descriptors(const BusPlan& plan) {
  switch (plan.kind) {
    case BusPlan::Kind::kNone:
      return 0;
    case BusPlan::Kind::kPort:
      return 1;
    case BusPlan::Kind::kEmulated:
      // The pty's master side (the emulator's end), its slave side that
      // the emulator holds open, and ours.
      return 3;
  }
  return 0;
}

bool Bus::Start(Clock::time_point now) {
  At(now);
  try {
    if (plan_.kind == BusPlan::Kind::kEmulated) {
      // One emulated sensor per device, at the device's slave address, of
      // its version, with its entry's profile.
      std::vector<sensor_sim::SlaveOptions> sensors;
      // The line's settings, for a line paced as a real one would be.
      const standin::LinkSettings& link = members_.front().device->host().link;
      sensor_sim::LineOptions line;
      line.baud = link.baud;
      line.parity = link.parity;
      line.stop_bits = link.stop_bits;
      for (Member& member : members_) {
        const DeviceEntry& entry = member.device->entry();
        sensor_sim::SlaveOptions options;
        options.version = SensorVersion(entry.settings);
        options.slave = member.device->host().link.slave;
        options.profile = sensor_sim::ReadProfile(entry.emulator);
        line.paced = line.paced || options.profile.paced;
        sensors.push_back(std::move(options));
      }
      paced_ = line.paced;
      emulated_ = std::make_shared<sensor_sim::EmulatedBus>(sensors, line,
                                                            env_.emulators);
      path_ = emulated_->path();
    } else {
      path_ = plan_.name;
    }
  } catch (const std::exception& e) {
    LineEvent(EventKind::kPortFailed, std::string("port failed: ") + e.what(),
              e.what());
    return false;
  }
  if (plan_.kind == BusPlan::Kind::kNone) {
    Polling(now);
    return true;
  }
  LineOwner::Listener& listener = *this;
  owner_ =
      std::make_unique<LineOwner>(path_, members_.front().device->host().link,
                                  members_.size(), env_.loop, listener);
  // The rounds start when the line opens or its first attempt fails; a
  // serial server's connect is waited for in the loop.
  owner_->Open(now);
  Wake(now);
  return true;
}

void Bus::Polling(Clock::time_point now) {
  polling_ = true;
  for (size_t i = 0; i < members_.size(); ++i) {
    Attach(members_[i]);
    members_[i].next_poll = now;
    if (More(members_[i])) due_.push({now, i});
  }
  Wake(now);
}

void Bus::LineUp(bool first, Clock::time_point now) {
  At(now);
  const standin::LinkSettings& link = members_.front().device->host().link;
  // A pseudo-terminal may still carry a real line (a bridge to a serial
  // port): strict silence keeps the wire's pause there too.
  // A paced emulated line keeps them as a real one.
  silence_ = owner_->wired() || link.strict_silence || paced_
                 ? link.FrameSilence()
                 : std::chrono::microseconds(0);
  // A port that ignores a setting it was given is said once a run.
  if (first) {
    const std::string deviation = owner_->Deviation();
    if (!deviation.empty()) LineEvent(EventKind::kNote, deviation);
  }
  // A new connection: a gateway answers nothing asked on the one before.
  if (mbap_) mbap_->Restart();
  if (first && !polling_) {
    Polling(now);
    return;
  }
  Capture(CaptureRecord::Kind::kLine, nullptr, "", "reopened");
  LineEvent(EventKind::kPortReopened, "port " + path_ + " reopened");
}

void Bus::LineFailed(const std::string& why, bool opened_before,
                     Clock::duration retry_in, Clock::time_point now) {
  At(now);
  Capture(CaptureRecord::Kind::kLine, nullptr, "", "failed: " + why);
  LineEvent(EventKind::kPortFailed,
            opened_before
                ? "port " + path_ + " failed: " + why + "; reopening in " +
                      Seconds(retry_in)
                : "port failed: " + why + "; retrying in " + Seconds(retry_in),
            why);
  // The request in flight is lost with the line.
  if (current_ != kNone) {
    Member& member = members_[current_];
    member.device->host().modbus.Cancel();
    PortDown(member, now);
  }
  if (!polling_) Polling(now);
}

void Bus::ReopenFailed(const std::string& why, Clock::duration retry_in,
                       Clock::time_point now) {
  At(now);
  Capture(CaptureRecord::Kind::kLine, nullptr, "", "reopen failed: " + why);
  LineEvent(EventKind::kReopenFailed,
            "reopening " + path_ + " failed: " + why + "; next attempt in " +
                Seconds(retry_in),
            why);
}

// As when a port cannot be opened at the start: the devices fail.
void Bus::LineRefused(const std::string& why, Clock::time_point now) {
  At(now);
  refused_ = true;
  LineEvent(EventKind::kPortFailed, "port failed: " + why, why);
}

void Bus::LineReadable(Clock::time_point now) {
  At(now);
  Receive(now);
}

void Bus::LineHandled(Clock::time_point now) {
  StartNext(now);
  Wake(now);
  if (env_.handled) env_.handled();
}

void Bus::Attach(Member& member) {
  BenchDevice& device = *member.device;
  HostPrivate& host = device.host();
  const int version = SensorVersion(device.entry().settings);
  member.text = version == kTextVersion;
  member.layout = sensor_sim::LayoutOf(version);
  host.on_answer = [this, &member](const standin::RtuAnswer& answer) {
    OnAnswer(member, answer);
  };
  // The device shows its readings; the bus adds the raw view and the CSV
  // row around them.
  host.on_call = [this, &member, shown = std::move(host.on_call)](
                     const standin::HostCall& call) {
    if (call.name != "SendSP") {
      shown(call);
      return;
    }
    if (member.text) {
      member.raw.erase(member.raw.find_last_not_of(' ') + 1);
      if (env_.raw) member.device->Say("raw  text " + member.raw);
    }
    member.device->SetAnswer(member.raw);
    shown(call);
  };
  if (plan_.kind == BusPlan::Kind::kNone) {
    if (!replaying_) device.Say("simulated sensor, no port");
    return;
  }
  // In the capture's whole µs: a run's master decides by the times its
  // replay will have.
  host.modbus.SetClock([this] { return env_.epoch + RunTime(now_); });
  // Real arrival times: under the strict rule a silence inside a frame
  // ends it.
  host.modbus.SetTiming(host.link.AnswerTimeout(), host.link.CutSilence());
  host.modbus.KeepEvents(true);
  // A gateway's ids say which request an answer is for; RTU's nothing.
  host.modbus.HoldUntilQuiet(hold_answers_ && !mbap_);
  if (replaying_) {
    host.port_writer = [&member](const standin::rtu::Bytes& frame) {
      member.sent.append(frame.begin(), frame.end());
    };
    return;
  }
  if (emulated_) {
    device.SetEmulator(
        std::make_unique<sensor_sim::Emulator>(emulated_, host.link.slave));
  }
  host.port_writer = [this](const standin::rtu::Bytes& frame) {
    Send(frame.data(), frame.size());
  };
  std::string text = "polling " + path_;
  if (emulated_) {
    text += plan_.name == kEmulatedPort
                ? " (emulated sensor)"
                : " (" + plan_.name + ", slave " +
                      std::to_string(host.link.slave) + ")";
  } else if (members_.size() > 1) {
    text += " (shared, slave " + std::to_string(host.link.slave) + ")";
  }
  device.Say(text);
}

// The capture holds the bytes as they go on the line: on a Modbus TCP
// line under their header. The line's owner queues what the line does not
// take at once, so that the run loop never waits on a line; a line that
// takes none of them within the request's answer timeout (1 s at least)
// fails, and the round then in flight ends as the port's.
void Bus::Send(const uint8_t* data, size_t len) {
  if (!owner_ || !owner_->up()) return;  // the round ends as "port down"
  const std::string wire =
      mbap_ ? WrapRequest(data, len)
            : std::string(reinterpret_cast<const char*>(data), len);
  if (wire.empty()) return;  // no request a slave could answer
  const Member* asker = current_ != kNone ? &members_[current_] : nullptr;
  if (env_.capture != nullptr) Capture(CaptureRecord::Kind::kTx, asker, wire);
  const standin::LinkSettings& link =
      (asker != nullptr ? asker : &members_.front())->device->host().link;
  const auto* bytes = reinterpret_cast<const uint8_t*>(wire.data());
  if (owner_->Write(bytes, wire.size(), link.AnswerTimeout(), now_)) {
    bytes_ += len;
  }
}

void Bus::Receive(Clock::time_point now) {
  uint8_t chunk[SMDSPDevice::kRxBufferSize];
  // A turn of the run loop reads a bounded amount: a line that floods
  // cannot hold the loop, whose clock, timers, other lines and stop flag
  // come between its reads. What is left is read in the next turn.
  for (size_t taken = 0; taken < kReadPerTurn;) {
    const size_t n = owner_->Read(chunk, sizeof chunk, now);
    if (n == 0) return;
    // Bytes after the held answer's quiet come after it; an answer after
    // the timeout is late: the round is over without it.
    TakeQuietAnswer(now);
    CheckTimeout(now);
    if (mbap_) {
      // The gateway's framing knows whose request each answer is.
      const size_t owner = current_ != kNone ? current_ : last_owner_;
      line_free_at_ =
          std::max(line_free_at_, current_ != kNone
                                      ? now + silence_
                                      : std::min(now + silence_, late_until_));
      if (owner == kNone) continue;  // nobody has asked anything yet
      if (env_.capture != nullptr) {
        Capture(CaptureRecord::Kind::kRx, &members_[owner],
                std::string(reinterpret_cast<const char*>(chunk), n));
      }
      Received(owner, chunk, n, now);
    } else {
      bytes_ += n;
      Route(chunk, n, now);
      EndRoundIfDone(now);
      // Without a frame silence the line is quiet once what was read is.
      TakeQuietAnswer(now);
    }
    // A short read took all there was: no read that finds nothing. The
    // loop's epoll reports what comes next.
    if (n < sizeof chunk) return;
    taken += n;
  }
}

bool Bus::Done() const {
  if (refused_) return true;
  return current_ == kNone && ready_.empty() && env_.rounds > 0 &&
         finished_ == members_.size();
}

}  // namespace bench
