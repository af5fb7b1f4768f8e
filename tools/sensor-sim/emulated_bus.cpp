#include "tools/sensor-sim/emulated_bus.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include <modbus/modbus.h>

#include "host/stand_in/rtu_frame.h"
#include "tools/sensor-sim/pty_failure.h"

namespace sensor_sim {

namespace {

// How long a line must stay quiet before bytes that make no request are
// given up.
constexpr auto kQuiet = std::chrono::milliseconds(50);
// How long a hung-up line is left alone before it is looked at again.
constexpr auto kHangUpPause = std::chrono::milliseconds(50);
// How long an answer waits for a line that takes no more bytes.
constexpr auto kWriteLimit = std::chrono::seconds(1);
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

}  // namespace

EmulatedBus::EmulatedBus(const std::vector<SlaveOptions>& slaves,
                         const LineOptions& line,
                         std::shared_ptr<ServeLoop> loop)
    : line_(line),
      loop_(loop ? std::move(loop) : std::make_shared<ServeLoop>()) {
  if (slaves.empty()) throw std::runtime_error("a bus needs a sensor");
  for (const SlaveOptions& options : slaves) {
    auto slave = std::make_unique<SimSlave>(options, loop_->capture());
    if (!slaves_.emplace(options.slave, std::move(slave)).second) {
      throw std::runtime_error("two sensors at slave address " +
                               std::to_string(options.slave));
    }
  }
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
  for (const Peer& peer : peers_) {
    if (peer.fd != fd_) ::close(peer.fd);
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
  peers_.push_back({fd_, {}, {}, {}, {}});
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
  peers_.push_back({fd_, {}, {}, {}, {}});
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

// The loop's thread is shared: a line that takes no more bytes for long
// loses the rest of the answer rather than holding up every other line.
void EmulatedBus::Write(int fd, const std::string& bytes) {
  size_t done = 0;
  const Clock::time_point limit = Clock::now() + kWriteLimit;
  while (done < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    const ssize_t written =
        n >= 0 || errno != ENOTSOCK
            ? n
            : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if ((written < 0 && errno != EAGAIN && errno != EINTR) ||
               Clock::now() >= limit) {
      return;  // the line is gone (reading it tells) or takes no more
    } else {
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, static_cast<int>(kQuiet.count()));
    }
  }
}

void EmulatedBus::OnReady(int fd, uint32_t events) {
  if (fd == listen_fd_) {
    Accept();
    return;
  }
  const auto peer = std::find_if(peers_.begin(), peers_.end(),
                                 [fd](const Peer& p) { return p.fd == fd; });
  if (peer == peers_.end()) return;
  if (!(events & EPOLLIN)) {
    if (fd == fd_) {
      // A device without its adapter hangs up until it is back: look again
      // later.
      loop_->Unwatch(fd_);
      line_paused_ = true;
      resume_at_ = Clock::now() + kHangUpPause;
    } else {
      loop_->Unwatch(fd);
      ::close(fd);
      peers_.erase(peer);
    }
  } else if (!ServePeer(*peer) && fd != fd_) {
    loop_->Unwatch(fd);
    ::close(fd);
    peers_.erase(peer);
  }
  Schedule();
}

void EmulatedBus::OnTimer(Clock::time_point now) {
  if (line_paused_ && now >= resume_at_) {
    line_paused_ = false;
    loop_->Watch(*this, fd_);
  }
  for (Peer& peer : peers_) {
    while (!peer.outgoing.empty() && peer.outgoing.front().at <= now) {
      Write(peer.fd, peer.outgoing.front().bytes);
      peer.outgoing.pop_front();
    }
    // Quiet: what is left makes no request; look behind each byte of it.
    if (peer.framer.Pending() && now - peer.last_input >= kQuiet) {
      while (peer.framer.Pending()) {
        peer.framer.Silence();
        AnswerRequests(peer);
      }
    }
  }
  Schedule();
}

void EmulatedBus::Schedule() {
  Clock::time_point at = Clock::time_point::max();
  if (line_paused_) at = resume_at_;
  for (const Peer& peer : peers_) {
    if (!peer.outgoing.empty()) at = std::min(at, peer.outgoing.front().at);
    if (peer.framer.Pending()) at = std::min(at, peer.last_input + kQuiet);
  }
  if (at != Clock::time_point::max()) loop_->WakeAt(*this, at);
}

void EmulatedBus::Accept() {
  for (;;) {
    const int fd =
        ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    if (fd < 0) return;
    peers_.push_back({fd, {}, {}, {}, {}});
    try {
      loop_->Watch(*this, fd);
    } catch (const std::exception&) {
      ::close(fd);
      peers_.pop_back();
    }
  }
}

bool EmulatedBus::ServePeer(Peer& peer) {
  if (mbap_) return ServeModbusTcp(peer);
  uint8_t chunk[512];
  const ssize_t n = ::read(peer.fd, chunk, sizeof chunk);
  if (n == 0) return peer.fd == fd_;  // a client closed; the line stays
  if (n < 0) return errno == EAGAIN || errno == EINTR || peer.fd == fd_;
  peer.last_input = Clock::now();
  peer.framer.Feed(chunk, static_cast<size_t>(n));
  AnswerRequests(peer);
  return true;
}

// One character is a start bit, eight data bits, the parity bit if any and
// the stop bits; the frame waits the 3.5 characters of silence first
// (1.75 ms above 19,200 baud, as the serial line guide fixes it), and
// arrives whole when its last byte would have.
std::chrono::microseconds EmulatedBus::PaceOf(size_t bytes) const {
  if (!line_.paced || line_.baud <= 0) return std::chrono::microseconds(0);
  const double bits = 1 + 8 + (line_.parity == 'N' ? 0 : 1) + line_.stop_bits;
  const double character_us = bits * 1e6 / line_.baud;
  const double silence_us = line_.baud > 19200 ? 1750.0 : 3.5 * character_us;
  return std::chrono::microseconds(
      static_cast<long long>(silence_us + character_us * bytes));
}

void EmulatedBus::Send(Peer& peer, std::chrono::microseconds pause,
                       std::string bytes) {
  if (peer.outgoing.empty() && pause.count() == 0) {
    Write(peer.fd, bytes);
    return;
  }
  const Clock::time_point after =
      peer.outgoing.empty() ? Clock::now() : peer.outgoing.back().at;
  peer.outgoing.push_back({after + pause, std::move(bytes)});
}

void EmulatedBus::AnswerRequests(Peer& peer) {
  while (std::optional<std::string> request = peer.framer.Next()) {
    const auto slave = slaves_.find(static_cast<uint8_t>((*request)[0]));
    if (slave == slaves_.end()) continue;  // another slave's, or broadcast
    Reply reply = slave->second->Answer(*request);
    for (Reply::Chunk& part : reply.chunks) {
      const std::chrono::microseconds pause =
          part.pause + PaceOf(part.bytes.size());
      Send(peer, pause, std::move(part.bytes));
    }
  }
}

// Each request under its header: the header's length says where it ends.
bool EmulatedBus::ServeModbusTcp(Peer& peer) {
  char chunk[512];
  const ssize_t n = ::read(peer.fd, chunk, sizeof chunk);
  if (n == 0) return false;
  if (n < 0) return errno == EAGAIN || errno == EINTR;
  peer.mbap.append(chunk, static_cast<size_t>(n));
  while (peer.mbap.size() >= kMbapLength) {
    const size_t rest = static_cast<uint8_t>(peer.mbap[4]) << 8 |
                        static_cast<uint8_t>(peer.mbap[5]);
    // The unit id and at least a function code, within one RTU frame.
    if (rest < 2 || rest + 1 > standin::rtu::kMaxFrameSize) return false;
    if (peer.mbap.size() < 6 + rest) break;
    AnswerModbusTcp(peer, peer.mbap.substr(0, 6 + rest));
    peer.mbap.erase(0, 6 + rest);
  }
  return true;
}

// The sensor at the unit id answers the request as on the line, and the
// answer goes back under the request's header without the line's address
// and CRC; a unit nobody holds is the gateway's exception 0B.
void EmulatedBus::AnswerModbusTcp(Peer& peer, const std::string& adu) {
  const uint8_t unit = static_cast<uint8_t>(adu[kMbapLength - 1]);
  const auto answer_with = [&](const std::string& pdu) {
    std::string answer = adu.substr(0, 4);
    const size_t rest = pdu.size() + 1;
    answer += static_cast<char>(rest >> 8);
    answer += static_cast<char>(rest & 0xFF);
    answer += static_cast<char>(unit);
    answer += pdu;
    Write(peer.fd, answer);
  };
  const auto slave = slaves_.find(unit);
  if (slave == slaves_.end()) {
    const uint8_t function = static_cast<uint8_t>(adu[kMbapLength]);
    answer_with({static_cast<char>(function | 0x80),
                 static_cast<char>(MODBUS_EXCEPTION_GATEWAY_TARGET)});
    return;
  }
  standin::rtu::Bytes frame(adu.begin() + kMbapLength - 1, adu.end());
  standin::rtu::AppendCrc(frame);
  const Reply reply =
      slave->second->Answer(std::string(frame.begin(), frame.end()));
  for (const Reply::Chunk& part : reply.chunks) {
    if (part.bytes.size() < 4) continue;
    answer_with(part.bytes.substr(1, part.bytes.size() - 3));
  }
}

}  // namespace sensor_sim
