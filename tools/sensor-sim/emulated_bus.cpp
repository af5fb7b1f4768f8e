// An emulated bus's serving: its sensors and its line or server set up,
// every peer's requests read and answered, its answers queued and flushed,
// and the times that ask for a look (quiet lines, answers due, answers
// unread, idle clients). Its serial line, its TCP server and its Modbus TCP
// framing are files of their own (emulated_bus_*.cpp).
#include "tools/sensor-sim/emulated_bus.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <stdexcept>

#include <modbus/modbus.h>

#include "tools/sensor-sim/emulated_bus_parts.h"

namespace sensor_sim {

using emulated_bus_parts::EventsOf;
using emulated_bus_parts::Seconds;

namespace {

// How long a line must stay quiet before bytes that make no request are
// given up.
constexpr auto kQuiet = std::chrono::milliseconds(50);
// How long a hung-up line is left alone before it is looked at again.
constexpr auto kHangUpPause = std::chrono::milliseconds(50);

// The line settings a paced line keeps the time of.
standin::LinkSettings LinkOf(const LineOptions& line) {
  if (line.baud <= 0) {
    throw std::runtime_error("a paced line needs a baud rate, not " +
                             std::to_string(line.baud));
  }
  standin::LinkSettings link;
  link.baud = line.baud;
  link.parity = line.parity;
  link.stop_bits = line.stop_bits;
  return link;
}

}  // namespace

std::string TwoSensorsAtAddress(int slave) {
  return "two sensors at slave address " + std::to_string(slave);
}

EmulatedBus::EmulatedBus(const std::vector<SlaveOptions>& slaves,
                         const LineOptions& line,
                         std::shared_ptr<ServeLoop> loop)
    : line_(line),
      loop_(loop ? std::move(loop) : std::make_shared<ServeLoop>()) {
  if (slaves.empty()) throw std::runtime_error("a bus needs a sensor");
  for (const SlaveOptions& options : slaves) {
    auto slave = std::make_unique<SimSlave>(options, loop_->capture());
    if (!slaves_.emplace(options.slave, std::move(slave)).second) {
      throw std::runtime_error(TwoSensorsAtAddress(options.slave));
    }
  }
  // Paced by the line's options or by any sensor's profile; a serial
  // device's UART takes the line's time itself.
  const bool paced = line.paced || std::any_of(slaves.begin(), slaves.end(),
                                               [](const SlaveOptions& options) {
                                                 return options.profile.paced;
                                               });
  if (paced && line.device.empty()) pace_ = LinkOf(line);
  if (!line.listen.empty()) {
    Listen(line.listen);
  } else if (line.device.empty()) {
    OpenPty();
  } else {
    OpenDevice(line);
  }
  try {
    if (listen_fd_ >= 0) loop_->Watch(*this, listen_fd_);
    if (fd_ >= 0) loop_->Watch(*this, fd_);
  } catch (...) {
    Close();
    throw;
  }
}

EmulatedBus::~EmulatedBus() { Close(); }

void EmulatedBus::Close() {
  loop_->Forget(*this);
  for (const auto& [fd, peer] : peers_) {
    if (peer.client) ::close(fd);
  }
  if (device_ctx_ != nullptr) {
    auto* ctx = static_cast<modbus_t*>(device_ctx_);
    modbus_close(ctx);
    modbus_free(ctx);
  } else if (fd_ >= 0) {
    ::close(fd_);
  }
  if (held_fd_ >= 0) ::close(held_fd_);
  if (listen_fd_ >= 0) ::close(listen_fd_);
}

const SimSlave* EmulatedBus::Slave(int address) const {
  const auto found = slaves_.find(address);
  return found == slaves_.end() ? nullptr : found->second.get();
}

void EmulatedBus::Report(const std::string& text) const {
  if (line_.report) line_.report(text);
}

void EmulatedBus::OnReady(int fd, uint32_t events) {
  const Clock::time_point now = Clock::now();
  if (fd == listen_fd_) {
    Accept(now);
    return;
  }
  const auto found = peers_.find(fd);
  if (found == peers_.end()) return;
  Peer& peer = found->second;
  if (events & EPOLLOUT) Flush(peer, now);
  if (events & EPOLLIN) {
    if (!ServePeer(peer)) peer.gone = true;
  } else if (events & (EPOLLHUP | EPOLLERR)) {
    if (peer.client) {
      peer.gone = true;
    } else {
      // A device without its adapter hangs up until it is back: look again
      // later.
      loop_->Unwatch(fd_);
      line_paused_ = true;
      resume_at_ = now + kHangUpPause;
    }
  }
  if (peer.gone) {
    End(fd);
    return;
  }
  const Clock::time_point at =
      line_paused_ ? std::min(DueOf(peer), resume_at_) : DueOf(peer);
  if (at != Clock::time_point::max()) loop_->WakeAt(*this, at);
}

void EmulatedBus::OnTimer(Clock::time_point now) {
  if (line_paused_ && now >= resume_at_) {
    line_paused_ = false;
    const Peer& line = peers_.at(fd_);
    loop_->Watch(*this, fd_, EventsOf(line.watching_output));
  }
  if (accept_paused_ && now >= accept_at_) ResumeAccepting();
  std::vector<int> ended;
  for (auto& [fd, peer] : peers_) {
    peer.output.Release(now);
    if (!peer.watching_output) Flush(peer, now);
    // Quiet: what is left makes no request; look behind each byte of it.
    if (peer.framer.Pending() && now - peer.last_input >= kQuiet) {
      while (peer.framer.Pending() && !peer.gone) {
        peer.framer.Silence();
        AnswerRequests(peer);
      }
    }
    if (peer.output.Unsent() &&
        now - peer.output.waiting_since() >= line_.unread_limit) {
      if (peer.client) {
        Disconnect(peer, "disconnected: its answers unread for " +
                             Seconds(line_.unread_limit));
      } else {
        // The line takes nothing: what waits is lost, as on a wire.
        peer.output.Clear();
        WatchOutput(peer, false);
      }
    }
    if (peer.client && line_.idle_timeout.count() > 0 &&
        now - peer.last_input >= line_.idle_timeout) {
      Disconnect(peer,
                 "disconnected: no request for " + Seconds(line_.idle_timeout));
    }
    if (peer.gone) ended.push_back(fd);
  }
  for (const int fd : ended) End(fd);
  Schedule();
}

EmulatedBus::Clock::time_point EmulatedBus::DueOf(const Peer& peer) const {
  Clock::time_point at = peer.output.NextAt();
  if (peer.framer.Pending()) at = std::min(at, peer.last_input + kQuiet);
  if (peer.output.Unsent()) {
    at = std::min(at, peer.output.waiting_since() + line_.unread_limit);
  }
  if (peer.client && line_.idle_timeout.count() > 0) {
    at = std::min(at, peer.last_input + line_.idle_timeout);
  }
  return at;
}

void EmulatedBus::Schedule() {
  Clock::time_point at = Clock::time_point::max();
  if (line_paused_) at = resume_at_;
  if (accept_paused_) at = std::min(at, accept_at_);
  for (const auto& [fd, peer] : peers_) at = std::min(at, DueOf(peer));
  if (at != Clock::time_point::max()) loop_->WakeAt(*this, at);
}

void EmulatedBus::Disconnect(Peer& peer, std::string why) {
  if (peer.gone) return;
  peer.gone = true;
  peer.why = std::move(why);
}

bool EmulatedBus::ServePeer(Peer& peer) {
  if (mbap_) return ServeModbusTcp(peer);
  uint8_t chunk[512];
  const ssize_t n = ::read(peer.fd, chunk, sizeof chunk);
  if (n == 0) return !peer.client;  // a client closed; the line stays
  if (n < 0) return errno == EAGAIN || errno == EINTR || !peer.client;
  peer.last_input = Clock::now();
  peer.framer.Feed(chunk, static_cast<size_t>(n), peer.last_input);
  AnswerRequests(peer);
  return true;
}

void EmulatedBus::Send(Peer& peer, Clock::time_point at, std::string bytes) {
  if (peer.gone) return;
  const Clock::time_point now = Clock::now();
  const size_t size = bytes.size();
  if (!peer.output.Add(now, at, std::move(bytes))) {
    // The serial line loses the answer, as a sensor talking over a reader
    // that takes nothing would.
    if (peer.client) {
      Disconnect(peer, "disconnected: more than " +
                           std::to_string(line_.output_cap) +
                           " bytes of answers unread (" +
                           std::to_string(peer.output.held() + size) + ")");
    }
    return;
  }
  if (peer.output.Unsent() && !peer.watching_output) Flush(peer, now);
}

void EmulatedBus::Flush(Peer& peer, Clock::time_point now) {
  const OutputQueue::Sent sent = peer.output.Flush(peer.fd, peer.client, now);
  if (sent == OutputQueue::Sent::kFailed) {
    // A client that is gone; a line that is (reading it tells).
    if (peer.client) peer.gone = true;
    peer.output.Clear();
  }
  WatchOutput(peer, sent == OutputQueue::Sent::kBlocked);
}

void EmulatedBus::WatchOutput(Peer& peer, bool on) {
  if (peer.watching_output == on) return;
  peer.watching_output = on;
  // A paused line is watched again with what it waits for.
  if (peer.gone || (!peer.client && line_paused_)) return;
  loop_->Change(peer.fd, EventsOf(on));
}

// Every request holds the wire for its time, answered or not; an adapter's
// echo is heard as the request goes out, the answer's parts after it.
void EmulatedBus::AnswerRequests(Peer& peer) {
  while (!peer.gone) {
    const std::optional<std::string> request = peer.framer.Next();
    if (!request) return;
    const Clock::time_point sent =
        peer.wire.Request(peer.framer.arrived(), request->size());
    const auto slave = slaves_.find(static_cast<uint8_t>((*request)[0]));
    if (slave == slaves_.end()) continue;  // another slave's, or broadcast
    Reply reply = slave->second->Answer(*request);
    for (Reply::Chunk& part : reply.chunks) {
      const Clock::time_point at =
          part.echo ? sent : peer.wire.Answer(part.pause, part.bytes.size());
      Send(peer, at, std::move(part.bytes));
    }
  }
}

}  // namespace sensor_sim
