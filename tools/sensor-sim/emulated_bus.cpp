#include "tools/sensor-sim/emulated_bus.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <modbus/modbus.h>

#include "host/stand_in/rtu_frame.h"
#include "tools/sensor-sim/pty_failure.h"
#include "tools/sensor-sim/register_layout.h"

namespace sensor_sim {

namespace {

// How long a line must stay quiet before bytes that make no request are
// given up.
constexpr auto kQuiet = std::chrono::milliseconds(50);
// How long a hung-up line is left alone before it is looked at again.
constexpr auto kHangUpPause = std::chrono::milliseconds(50);
// How long accepting rests after it failed (out of descriptors), unless a
// client ends first.
constexpr auto kAcceptPause = std::chrono::milliseconds(100);
// Connections accepted in one turn, so that a flood of them leaves the
// clients their turns.
constexpr int kAcceptsPerTurn = 64;
// A client that held this much gives its memory back to the system when it
// ends.
constexpr size_t kTrimAfter = size_t{16} * 1024;
constexpr int kBacklog = 64;
constexpr const char* kRawTcp = "tcp://";
constexpr const char* kModbusTcp = "modbus-tcp://";
// The Modbus TCP header: transaction id, protocol id, length, unit id.
constexpr size_t kMbapLength = 7;

// `error` is the failed call's errno, taken before anything else can
// change it.
[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::runtime_error(what + ": " + std::system_category().message(error));
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

// What a peer is watched for: its requests, and room for its answers.
uint32_t EventsOf(bool output_waits) {
  return output_waits ? uint32_t{EPOLLIN} | uint32_t{EPOLLOUT}
                      : uint32_t{EPOLLIN};
}

// "10 s", "0.5 s".
std::string Seconds(std::chrono::milliseconds duration) {
  char text[32];
  std::snprintf(text, sizeof text, "%g s",
                static_cast<double>(duration.count()) / 1000.0);
  return text;
}

// The client's address and port as reports name it: "127.0.0.1:40312".
std::string PeerName(int fd) {
  sockaddr_in at{};
  socklen_t size = sizeof at;
  char host[INET_ADDRSTRLEN] = "?";
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&at), &size) != 0 ||
      ::inet_ntop(AF_INET, &at.sin_addr, host, sizeof host) == nullptr) {
    return "a client";
  }
  return std::string(host) + ":" + std::to_string(ntohs(at.sin_port));
}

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

// Closes a client at once with a reset: what the kernel still holds for a
// client that does not read is dropped, not kept until it reads.
void CloseAbortively(int fd) {
  const linger now{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(fd);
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

void EmulatedBus::OpenPty() {
  fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    const int error = errno;
    throw std::runtime_error("cannot open a pseudo-terminal: " +
                             PtyOpenFailure(error));
  }
  char name[128];
  if (::grantpt(fd_) != 0 || ::unlockpt(fd_) != 0 ||
      ::ptsname_r(fd_, name, sizeof name) != 0) {
    const int error = errno;
    ::close(fd_);
    Fail(error, "cannot set up the pseudo-terminal");
  }
  path_ = name;
  held_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (held_fd_ < 0) {
    const int error = errno;
    ::close(fd_);
    Fail(error, "cannot open " + path_);
  }
  // Raw before any client opens it: no echo, no line editing, no CR/LF
  // translation in either direction.
  termios tio{};
  ::tcgetattr(held_fd_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(held_fd_, TCSANOW, &tio);
  peers_.emplace(fd_, Peer(fd_, false, line_.output_cap, pace_));
}

// libmodbus opens and configures the serial device; the bus then reads and
// writes its descriptor itself, to see every request on the line.
void EmulatedBus::OpenDevice(const LineOptions& line) {
  modbus_t* ctx = modbus_new_rtu(line.device.c_str(), line.baud, line.parity, 8,
                                 line.stop_bits);
  if (ctx == nullptr) {
    const int error = errno;
    Fail(error, "cannot use " + line.device);
  }
  if (modbus_connect(ctx) != 0) {
    const int error = errno;
    modbus_free(ctx);
    Fail(error, "cannot open " + line.device);
  }
  device_ctx_ = ctx;
  fd_ = modbus_get_socket(ctx);
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  path_ = line.device;
  peers_.emplace(fd_, Peer(fd_, false, line_.output_cap, pace_));
}

// "tcp://HOST:PORT": a listening socket of our own; "modbus-tcp://": one
// that libmodbus's server makes.
void EmulatedBus::Listen(const std::string& address) {
  mbap_ = StartsWith(address, kModbusTcp);
  if (!mbap_ && !StartsWith(address, kRawTcp)) {
    throw std::runtime_error("cannot listen on " + address +
                             ": not tcp:// or modbus-tcp://");
  }
  const std::string rest =
      address.substr(std::strlen(mbap_ ? kModbusTcp : kRawTcp));
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos) {
    throw std::runtime_error("cannot listen on " + address + ": no port");
  }
  const std::string host = rest.substr(0, colon);
  int port = 0;
  try {
    port = std::stoi(rest.substr(colon + 1));
  } catch (const std::exception&) {
    throw std::runtime_error("cannot listen on " + address + ": bad port");
  }
  // Both kinds on a socket of our own: libmodbus's server reads with
  // select(), which cannot take a descriptor past FD_SETSIZE.
  sockaddr_in at{};
  at.sin_family = AF_INET;
  at.sin_port = htons(static_cast<uint16_t>(port));
  if (::inet_pton(AF_INET, host.c_str(), &at.sin_addr) != 1) {
    throw std::runtime_error("cannot listen on " + address +
                             ": not an IPv4 address");
  }
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  const int on = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
  if (listen_fd_ < 0 ||
      ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
      ::listen(listen_fd_, kBacklog) != 0) {
    const int error = errno;
    Fail(error, "cannot listen on " + address);
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &size);
  path_ = std::string(mbap_ ? kModbusTcp : kRawTcp) + host + ":" +
          std::to_string(ntohs(bound.sin_port));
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

void EmulatedBus::Accept(Clock::time_point now) {
  for (int turn = 0; turn < kAcceptsPerTurn; ++turn) {
    const int fd =
        ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) {
      if (errno == EINTR || errno == ECONNABORTED || errno == EPROTO) continue;
      // Out of descriptors or memory: the connection stays queued, and the
      // socket stays readable; watching it would spin the loop.
      if (errno != EAGAIN && errno != EWOULDBLOCK) PauseAccepting(errno, now);
      return;
    }
    accept_failing_ = false;
    if (clients_ >= line_.max_connections) {
      Refuse(fd);
      continue;
    }
    Peer& peer = peers_.emplace(fd, Peer(fd, true, line_.output_cap, pace_))
                     .first->second;
    peer.last_input = now;
    try {
      loop_->Watch(*this, fd);
    } catch (const std::exception&) {
      ::close(fd);
      peers_.erase(fd);
      continue;
    }
    ++clients_;
    const Clock::time_point at = DueOf(peer);
    if (at != Clock::time_point::max()) loop_->WakeAt(*this, at);
  }
}

void EmulatedBus::Refuse(int fd) {
  if (refused_++ == 0) {
    Report("refusing connections: " + std::to_string(clients_) +
           " clients connected, the most allowed; " + PeerName(fd) +
           " refused");
  }
  CloseAbortively(fd);
}

void EmulatedBus::PauseAccepting(int error, Clock::time_point now) {
  if (!accept_failing_) {
    Report("cannot accept a connection: " +
           std::system_category().message(error) + "; trying again every " +
           Seconds(kAcceptPause) + " and whenever a client ends");
  }
  accept_failing_ = true;
  accept_paused_ = true;
  accept_at_ = now + kAcceptPause;
  loop_->Unwatch(listen_fd_);
  loop_->WakeAt(*this, accept_at_);
}

void EmulatedBus::ResumeAccepting() {
  if (!accept_paused_) return;
  accept_paused_ = false;
  loop_->Watch(*this, listen_fd_);
}

void EmulatedBus::Disconnect(Peer& peer, std::string why) {
  if (peer.gone) return;
  peer.gone = true;
  peer.why = std::move(why);
}

void EmulatedBus::End(int fd) {
  const auto found = peers_.find(fd);
  if (found == peers_.end() || !found->second.client) return;
  const bool told = !found->second.why.empty();
  if (told) Report(PeerName(fd) + ": " + found->second.why);
  const bool trim = found->second.output.peak() >= kTrimAfter;
  loop_->Unwatch(fd);
  if (told) {
    CloseAbortively(fd);
  } else {
    ::close(fd);
  }
  peers_.erase(found);
  --clients_;
  if (refused_ > 0 && clients_ < line_.max_connections) {
    Report("accepting connections again, " + std::to_string(refused_) +
           " refused at the limit");
    refused_ = 0;
  }
  ResumeAccepting();
  // Freed memory of a client that held much would otherwise stay with the
  // process.
  if (trim) ::malloc_trim(0);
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

// Each request under its header: the header's length says where it ends.
bool EmulatedBus::ServeModbusTcp(Peer& peer) {
  char chunk[512];
  const ssize_t n = ::read(peer.fd, chunk, sizeof chunk);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  const Clock::time_point now = Clock::now();
  peer.mbap.append(chunk, static_cast<size_t>(n));
  while (peer.mbap.size() >= kMbapLength && !peer.gone) {
    const size_t rest = static_cast<uint8_t>(peer.mbap[4]) << 8 |
                        static_cast<uint8_t>(peer.mbap[5]);
    // The unit id and at least a function code, within one RTU frame;
    // past a header that says otherwise no request can be found again.
    if (rest < 2 || rest + 1 > standin::rtu::kMaxFrameSize) {
      Disconnect(peer, "disconnected: a Modbus TCP header of length " +
                           std::to_string(rest));
      return true;
    }
    if (peer.mbap.size() < 6 + rest) break;
    AnswerModbusTcp(peer, peer.mbap.substr(0, 6 + rest), now);
    peer.mbap.erase(0, 6 + rest);
  }
  return true;
}

// The sensor at the unit id answers the request as on the gateway's line,
// and the answer goes back under the request's header without the line's
// address and CRC, as late as the sensor was (and, paced, when its last
// byte arrives on that line, the request put on it once the gateway has it
// whole). A unit nobody holds is the gateway's exception 0B, and so is a
// text sensor, which gives no Modbus answer, and an answer that failed its
// CRC; an adapter's echo stays on the bench's side of the gateway.
void EmulatedBus::AnswerModbusTcp(Peer& peer, const std::string& adu,
                                  Clock::time_point arrived) {
  const uint8_t unit = static_cast<uint8_t>(adu[kMbapLength - 1]);
  const uint8_t function = static_cast<uint8_t>(adu[kMbapLength]);
  const std::string target_failed{
      static_cast<char>(function | 0x80),
      static_cast<char>(MODBUS_EXCEPTION_GATEWAY_TARGET)};
  const auto answer_with = [&](const std::string& pdu, Clock::time_point at) {
    std::string answer = adu.substr(0, 4);
    const size_t rest = pdu.size() + 1;
    answer += static_cast<char>(rest >> 8);
    answer += static_cast<char>(rest & 0xFF);
    answer += static_cast<char>(unit);
    answer += pdu;
    Send(peer, at, std::move(answer));
  };
  const auto slave = slaves_.find(unit);
  if (slave == slaves_.end() || slave->second->version() == kTextVersion) {
    answer_with(target_failed, arrived);
    return;
  }
  standin::rtu::Bytes frame(adu.begin() + kMbapLength - 1, adu.end());
  standin::rtu::AppendCrc(frame);
  peer.wire.Request(arrived, frame.size());
  const Reply reply =
      slave->second->Answer(std::string(frame.begin(), frame.end()));
  for (const Reply::Chunk& part : reply.chunks) {
    if (part.echo || part.bytes.size() < 4) continue;
    const Clock::time_point at =
        peer.wire.Answer(part.pause, part.bytes.size());
    const auto* bytes = reinterpret_cast<const uint8_t*>(part.bytes.data());
    if (!standin::rtu::CrcMatches(bytes, part.bytes.size())) {
      answer_with(target_failed, at);
      continue;
    }
    answer_with(part.bytes.substr(1, part.bytes.size() - 3), at);
  }
}

}  // namespace sensor_sim
