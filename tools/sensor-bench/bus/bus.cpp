#include "tools/sensor-bench/bus/bus.h"

#include <sys/epoll.h>

#include <algorithm>
#include <cinttypes>

#include "host/stand_in/host_private.h"
#include "tools/sensor-bench/bus/serial_port.h"
#include "tools/sensor-bench/bus/tcp_line.h"
#include "tools/sensor-bench/record/trace.h"
#include "tools/sensor-bench/shared/hex.h"
#include "tools/sensor-bench/shared/settings_view.h"
#include "tools/sensor-sim/emulator.h"
#include "tools/sensor-sim/register_layout.h"

namespace bench {

namespace {

constexpr int kTextVersion = 8;
// The most of a text sensor's round kept for the raw view.
constexpr size_t kRawTextLimit = 256;

constexpr auto kFirstBackoff = std::chrono::seconds(1);
constexpr auto kLongestBackoff = std::chrono::seconds(30);

std::string Seconds(Clock::duration d) {
  return std::to_string(
             std::chrono::duration_cast<std::chrono::seconds>(d).count()) +
         " s";
}

std::string Milliseconds(std::chrono::microseconds d) {
  char text[32];
  std::snprintf(text, sizeof text, "%.1f ms", d.count() / 1000.0);
  return text;
}

}  // namespace

Bus::Bus(BusPlan plan, BusEnv env)
    : plan_(std::move(plan)), env_(std::move(env)) {
  for (BenchDevice* device : plan_.devices) {
    index_of_[device->id()] = members_.size();
    members_.push_back({device, {}, 0, 0, false, nullptr, {}, {}, {}, 0, {}});
  }
  backoff_ = kFirstBackoff;
}

Bus::~Bus() {
  Watch(false);
  if (env_.loop != nullptr) env_.loop->Cancel(wake_timer_);
  line_.reset();
}

bool Bus::More(const Member& member) const {
  return env_.rounds == 0 || member.rounds < env_.rounds;
}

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
void Bus::LineEvent(EventKind kind, std::string text) {
  if (env_.events == nullptr) return;
  RunEvent event;
  event.kind = kind;
  event.bus = plan_.name;
  for (const Member& member : members_) {
    event.devices.push_back(member.device->id());
  }
  event.text = std::move(text);
  env_.events->Emit(std::move(event));
}

void Bus::Slipped(Member& member, Clock::duration late) {
  char text[96];
  std::snprintf(
      text, sizeof text, "round %d slipped: started %.1f ms after its time",
      member.rounds, std::chrono::duration<double, std::milli>(late).count());
  DeviceEvent(member, EventKind::kSlippedRound, text);
}

void Bus::Capture(CaptureLine::Kind kind, const Member* member,
                  const std::string& bytes, const std::string& event,
                  std::chrono::microseconds late) {
  if (env_.capture == nullptr) return;
  CaptureLine line;
  line.kind = kind;
  line.t =
      std::chrono::duration_cast<std::chrono::microseconds>(now_ - env_.epoch);
  if (member != nullptr) line.dev = member->device->id();
  if (kind != CaptureLine::Kind::kPoll && kind != CaptureLine::Kind::kExpire &&
      kind != CaptureLine::Kind::kSlipped) {
    line.port = plan_.name;
  }
  line.bytes = bytes;
  line.event = event;
  line.late = late;
  env_.capture->Write(line);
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

std::unique_ptr<Line> Bus::OpenLine() {
  if (TcpLine::Names(path_)) {
    auto line = std::make_unique<TcpLine>(path_);
    if (line->connecting()) connecting_ = line.get();
    return line;
  }
  return std::make_unique<SerialPort>(path_,
                                      members_.front().device->host().link);
}

bool Bus::Start(Clock::time_point now) {
  At(now);
  try {
    if (plan_.kind == BusPlan::Kind::kEmulated) {
      // One emulated sensor per device, at the device's slave address, of
      // its version, with its entry's profile.
      std::vector<sensor_sim::SlaveOptions> sensors;
      for (Member& member : members_) {
        const DeviceEntry& entry = member.device->entry();
        sensor_sim::SlaveOptions options;
        options.version = SensorVersion(entry.settings);
        options.slave = member.device->host().link.slave;
        options.profile = sensor_sim::ReadProfile(entry.emulator);
        sensors.push_back(std::move(options));
      }
      emulated_ = std::make_shared<sensor_sim::EmulatedBus>(
          sensors, sensor_sim::LineOptions{}, env_.emulators);
      path_ = emulated_->path();
    } else {
      path_ = plan_.name;
    }
    if (plan_.kind != BusPlan::Kind::kNone) line_ = OpenLine();
  } catch (const std::exception& e) {
    LineEvent(EventKind::kPortFailed, std::string("port failed: ") + e.what());
    return false;
  }
  if (connecting_ != nullptr) {
    Watch(true);
    Wake(now);
    return true;
  }
  Polling(now);
  return true;
}

void Bus::Polling(Clock::time_point now) {
  opened_ = true;
  if (line_) {
    const standin::LinkSettings& link = members_.front().device->host().link;
    // A pseudo-terminal may still carry a real line (a bridge to a serial
    // port): strict silence keeps the wire's pause there too.
    if (line_->Wired() || link.strict_silence) silence_ = link.FrameSilence();
    Watch(true);
  }
  for (size_t i = 0; i < members_.size(); ++i) {
    Attach(members_[i]);
    members_[i].next_poll = now;
    if (More(members_[i])) due_.push({now, i});
  }
  Wake(now);
}

void Bus::LineUp(Clock::time_point now) {
  if (!opened_) {
    Polling(now);
    return;
  }
  down_ = false;
  Watch(true);
  Capture(CaptureLine::Kind::kLine, nullptr, "", "reopened");
  LineEvent(EventKind::kPortReopened, "port " + path_ + " reopened");
}

void Bus::ContinueConnect(bool timed_out, Clock::time_point now) {
  try {
    if (timed_out) {
      connecting_->ConnectTimedOut();
    } else {
      connecting_->Connect();
    }
  } catch (const std::exception& e) {
    ConnectFailed(e.what(), now);
    return;
  }
  // The next address of the server is being tried, under its own socket.
  if (connecting_->connecting()) {
    Watch(true);
    return;
  }
  connecting_ = nullptr;
  LineUp(now);
}

void Bus::ConnectFailed(const std::string& why, Clock::time_point now) {
  Watch(false);
  connecting_ = nullptr;
  line_.reset();
  if (opened_) {
    ReopenFailed(why, now);
    return;
  }
  // As when the port cannot be opened at the start: the devices fail.
  start_failed_ = true;
  ++failures_;
  LineEvent(EventKind::kPortFailed, "port failed: " + why);
}

void Bus::StartReplay() {
  replaying_ = true;
  for (Member& member : members_) Attach(member);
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
  host.modbus.SetClock([this] { return now_; });
  // Real arrival times: under the strict rule a silence inside a frame
  // ends it.
  host.modbus.SetTiming(host.link.AnswerTimeout(), host.link.CutSilence());
  host.modbus.KeepEvents(true);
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

// A connecting line is watched for writability, an open one for reading. A
// serial server's next address is tried under a descriptor of its own: the
// one watched before is let go of.
void Bus::Watch(bool on) {
  if (env_.loop == nullptr) return;
  const int fd = on && line_ ? line_->fd() : -1;
  if (watched_fd_ >= 0 && watched_fd_ != fd) env_.loop->Unwatch(watched_fd_);
  watched_fd_ = fd;
  if (fd < 0) return;
  env_.loop->Watch(fd, connecting_ != nullptr ? EPOLLOUT : EPOLLIN,
                   [this](uint32_t events, Clock::time_point now) {
                     OnEvents(events, now);
                     if (env_.handled) env_.handled();
                   });
}

void Bus::Wake(Clock::time_point now) {
  Clock::time_point at = Clock::time_point::max();
  if (current_ != kNone) {
    at = members_[current_].device->host().modbus.Deadline() +
         std::chrono::microseconds(1);
  } else if (!ready_.empty()) {
    at = std::max(now, line_free_at_);
  }
  if (!due_.empty()) at = std::min(at, due_.top().at);
  if (connecting_ != nullptr) {
    at = std::min(at, connecting_->connect_deadline());
  } else if (down_) {
    at = std::min(at, reopen_at_);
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
  if (connecting_ != nullptr && now >= connecting_->connect_deadline()) {
    ContinueConnect(true, now);
  } else if (down_ && connecting_ == nullptr && now >= reopen_at_) {
    Reopen(now);
  }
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
  Capture(CaptureLine::Kind::kPoll, &member);
  device.Run("RefreshStatus",
             [&] { return Json::Value(device.device().RefreshStatus()); });
  if (device.host().modbus.InFlight()) {
    ++transactions_;
  } else {
    EndTransaction(now);  // nothing asked: a simulated sensor
  }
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

void Bus::Send(const uint8_t* data, size_t len) {
  if (!line_ || down_) return;  // the request is lost; the round times out
  if (env_.capture != nullptr) {
    Capture(CaptureLine::Kind::kTx,
            current_ != kNone ? &members_[current_] : nullptr,
            std::string(reinterpret_cast<const char*>(data), len));
  }
  try {
    line_->Write(data, len);
    bytes_ += len;
  } catch (const std::exception& e) {
    LineFailed(e.what(), Clock::now());
  }
}

void Bus::OnEvents(uint32_t events, Clock::time_point now) {
  At(now);
  if (connecting_ != nullptr) {
    ContinueConnect(false, now);
    StartNext(now);
    Wake(now);
    return;
  }
  if (events & EPOLLIN) Receive(now);
  // What came before the hang-up has been read.
  if (!down_ && (events & (EPOLLHUP | EPOLLERR))) {
    LineFailed("the line hung up", now);
  }
  StartNext(now);
  Wake(now);
}

void Bus::Receive(Clock::time_point now) {
  uint8_t chunk[SMDSPDevice::kRxBufferSize];
  for (;;) {
    size_t n = 0;
    try {
      n = line_->Read(chunk, sizeof chunk);
    } catch (const std::exception& e) {
      LineFailed(e.what(), now);
      return;
    }
    if (n == 0) return;
    bytes_ += n;
    line_free_at_ = std::max(line_free_at_, now + silence_);
    // An answer after the timeout is late: the round is over without it.
    CheckTimeout(now);
    const size_t owner = current_ != kNone ? current_ : last_owner_;
    if (owner == kNone) continue;  // nobody has asked anything yet
    if (env_.capture != nullptr) {
      Capture(CaptureLine::Kind::kRx, &members_[owner],
              std::string(reinterpret_cast<const char*>(chunk), n));
    }
    Deliver(owner, chunk, n);
    EndRoundIfDone(now);
    // A short read took all there was: no read that finds nothing. The
    // loop's epoll reports what comes next.
    if (n < sizeof chunk) return;
  }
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
                     : ": after the answer"));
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
  ReportEchoes(member);
  // The sensor's own values: " = 25.00 C, 45.50 %RH".
  const std::optional<sensor_sim::Reading> reading =
      SensorReading(member, answer);
  if (reading) member.device->SetSensorTemperature(reading->temperature);
  // The registers' text is for the raw view and the CSV file alone.
  if (!env_.raw && !env_.answers) return;
  const uint8_t function = answer.function & 0x7F;
  std::string text =
      function == standin::rtu::kReadInputRegisters ? "input " : "holding ";
  if (answer.exception) {
    char code[8];
    std::snprintf(code, sizeof code, "%02X", answer.exception_code);
    text += std::to_string(answer.start) + ": exception " + code;
  } else {
    text += std::to_string(answer.start) + ".." +
            std::to_string(answer.start + answer.registers.size() - 1) + ":";
    for (const uint16_t value : answer.registers) {
      text += " " + std::to_string(value);
    }
  }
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

void Bus::LineFailed(const std::string& why, Clock::time_point now) {
  if (down_) return;
  Watch(false);
  line_.reset();
  down_ = true;
  ++failures_;
  Capture(CaptureLine::Kind::kLine, nullptr, "", "failed: " + why);
  backoff_ = kFirstBackoff;
  reopen_at_ = now + backoff_;
  LineEvent(EventKind::kPortFailed, "port " + path_ + " failed: " + why +
                                        "; reopening in " + Seconds(backoff_));
}

void Bus::Reopen(Clock::time_point now) {
  try {
    line_ = OpenLine();
  } catch (const std::exception& e) {
    ReopenFailed(e.what(), now);
    return;
  }
  // A serial server still connecting: the line stays down meanwhile.
  if (connecting_ != nullptr) {
    Watch(true);
    return;
  }
  LineUp(now);
}

void Bus::ReopenFailed(const std::string& why, Clock::time_point now) {
  backoff_ = std::min<Clock::duration>(backoff_ * 2, kLongestBackoff);
  reopen_at_ = now + backoff_;
  Capture(CaptureLine::Kind::kLine, nullptr, "", "reopen failed: " + why);
  LineEvent(EventKind::kReopenFailed, "reopening " + path_ + " failed: " + why +
                                          "; next attempt in " +
                                          Seconds(backoff_));
}

void Bus::Replay(const CaptureLine& line) {
  At(env_.epoch + line.t);
  if (line.kind == CaptureLine::Kind::kLine) {
    // The line's event as the run had it, said as the capture's.
    EventKind kind = EventKind::kNote;
    if (line.event.rfind("failed: ", 0) == 0) kind = EventKind::kPortFailed;
    if (line.event == "reopened") kind = EventKind::kPortReopened;
    if (line.event.rfind("reopen failed: ", 0) == 0) {
      kind = EventKind::kReopenFailed;
    }
    LineEvent(kind, "capture: port " + plan_.name + " " + line.event);
    return;
  }
  const size_t index = index_of_.at(line.dev);
  Member& member = members_[index];
  switch (line.kind) {
    case CaptureLine::Kind::kPoll:
      member.sent.clear();
      StartRound(index, now_);
      break;
    case CaptureLine::Kind::kTx:
      if (member.sent.substr(0, line.bytes.size()) != line.bytes) {
        ++mismatches_;
        const auto hex = [](const std::string& bytes) {
          return HexOf(reinterpret_cast<const uint8_t*>(bytes.data()),
                       bytes.size());
        };
        member.device->Say("replay: the device sent " + hex(member.sent) +
                           " where the capture has " + hex(line.bytes));
      }
      member.sent.erase(0, line.bytes.size());
      break;
    case CaptureLine::Kind::kRx: {
      const auto* bytes = reinterpret_cast<const uint8_t*>(line.bytes.data());
      Deliver(index, bytes, line.bytes.size());
      EndRoundIfDone(now_);
      break;
    }
    case CaptureLine::Kind::kExpire:
      CheckTimeout(now_);
      break;
    case CaptureLine::Kind::kSlipped:
      // Said with the round's poll, which comes next.
      member.slipped_by = line.late;
      break;
    case CaptureLine::Kind::kLine:
      break;
  }
}

bool Bus::Done() const {
  if (start_failed_) return true;
  return current_ == kNone && ready_.empty() && env_.rounds > 0 &&
         finished_ == members_.size();
}

// Utilisation is the wire time of one interval's polls (every device once)
// over the interval: what is left of the line for more sensors.
void Bus::PrintSummary(FILE* report, const SummaryCounts& counts) const {
  if (plan_.kind == BusPlan::Kind::kNone) return;
  const standin::LinkSettings& link = members_.front().device->host().link;
  const std::chrono::microseconds wire = link.WireTime(bytes_);
  std::string devices;
  int rounds = 0;
  for (const Member& member : members_) {
    devices +=
        (devices.empty() ? "" : ", ") + std::to_string(member.device->id());
    rounds = std::max(rounds, member.rounds);
  }
  std::string utilisation = "back to back";
  const double interval = std::chrono::duration<double>(env_.interval).count();
  if (interval > 0 && rounds > 0) {
    char text[64];
    std::snprintf(text, sizeof text, "%.1f %% of the interval",
                  100.0 * wire.count() / 1e6 / rounds / interval);
    utilisation = text;
  }
  std::fprintf(report,
               "  bus %s: devices %s; transactions %llu, wire time %.3f s, "
               "%s, port failures %u\n",
               plan_.name.c_str(), devices.c_str(), transactions_,
               wire.count() / 1e6, utilisation.c_str(),
               counts.PortFailures(plan_.name));
}

}  // namespace bench
