#include "tools/sensor-sim/emulated_bus.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <modbus/modbus.h>

#include "host/stand_in/rtu_frame.h"

namespace sensor_sim {

namespace {

// How often the serving thread looks at its stop flag, and how long the
// line must stay quiet before bytes that make no request are given up.
constexpr int kPollMs = 50;
constexpr int kBacklog = 8;
constexpr const char* kRawTcp = "tcp://";
constexpr const char* kModbusTcp = "modbus-tcp://";
// The Modbus TCP header: transaction id, protocol id, length, unit id.
constexpr size_t kMbapLength = 7;

// `error` is the failed call's errno, taken before anything else can
// change it.
[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

}  // namespace

EmulatedBus::EmulatedBus(const std::vector<SlaveOptions>& slaves,
                         LineOptions line) {
  if (slaves.empty()) throw std::runtime_error("a bus needs a sensor");
  for (const SlaveOptions& options : slaves) {
    auto slave = std::make_unique<SimSlave>(options);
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
  thread_ = std::thread([this] { Serve(); });
}

EmulatedBus::~EmulatedBus() {
  stop_ = true;
  thread_.join();
  for (const Peer& peer : peers_) {
    if (peer.fd != fd_) ::close(peer.fd);
  }
  if (device_ctx_ != nullptr) {
    auto* ctx = static_cast<modbus_t*>(device_ctx_);
    if (listen_fd_ < 0) modbus_close(ctx);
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
  fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    Fail(error, "cannot open a pseudo-terminal");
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
  peers_.push_back({fd_, {}});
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
  path_ = line.device;
  peers_.push_back({fd_, {}});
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
  if (mbap_) {
    modbus_t* ctx = modbus_new_tcp(host.c_str(), port);
    if (ctx == nullptr) {
      const int error = errno;
      Fail(error, "cannot listen on " + address);
    }
    device_ctx_ = ctx;
    listen_fd_ = modbus_tcp_listen(ctx, kBacklog);
    if (listen_fd_ < 0) {
      const int error = errno;
      Fail(error, "cannot listen on " + address);
    }
  } else {
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    if (::inet_pton(AF_INET, host.c_str(), &at.sin_addr) != 1) {
      throw std::runtime_error("cannot listen on " + address +
                               ": not an IPv4 address");
    }
    listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    if (listen_fd_ < 0 ||
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0 ||
        ::listen(listen_fd_, kBacklog) != 0) {
      const int error = errno;
      Fail(error, "cannot listen on " + address);
    }
  }
  sockaddr_in bound{};
  socklen_t size = sizeof bound;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&bound), &size);
  path_ = std::string(mbap_ ? kModbusTcp : kRawTcp) + host + ":" +
          std::to_string(ntohs(bound.sin_port));
}

void EmulatedBus::Write(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n =
        ::send(fd, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    const ssize_t written =
        n >= 0 || errno != ENOTSOCK
            ? n
            : ::write(fd, bytes.data() + done, bytes.size() - done);
    if (written > 0) {
      done += static_cast<size_t>(written);
    } else if (written < 0 && errno != EAGAIN && errno != EINTR) {
      return;  // the line is gone; the next poll notices
    } else {
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, kPollMs);
    }
  }
}

void EmulatedBus::Serve() {
  std::vector<pollfd> fds;
  while (!stop_) {
    fds.clear();
    if (listen_fd_ >= 0) fds.push_back({listen_fd_, POLLIN, 0});
    for (const Peer& peer : peers_) fds.push_back({peer.fd, POLLIN, 0});
    const int ready = ::poll(fds.data(), fds.size(), kPollMs);
    if (ready == 0) {
      // Quiet: what is left makes no request; look behind each byte of it.
      for (Peer& peer : peers_) {
        while (peer.framer.Pending()) {
          peer.framer.Silence();
          AnswerRequests(peer);
        }
      }
      continue;
    }
    if (ready < 0) continue;
    size_t next = 0;
    if (listen_fd_ >= 0 && (fds[next++].revents & POLLIN)) Accept();
    // Peers accepted just now are polled next time round.
    for (size_t i = 0; next + i < fds.size(); ++i) {
      const short events = fds[next + i].revents;
      if (events == 0) continue;
      if (!(events & POLLIN)) {
        // A pty without a client hangs up between clients: wait.
        if (peers_[i].fd == fd_) ::poll(nullptr, 0, kPollMs);
        continue;
      }
      if (!ServePeer(peers_[i]) && peers_[i].fd != fd_) {
        ::close(peers_[i].fd);
        peers_[i].fd = -1;
      }
    }
    std::erase_if(peers_, [](const Peer& peer) { return peer.fd < 0; });
  }
}

void EmulatedBus::Accept() {
  int fd = -1;
  if (mbap_) {
    fd = modbus_tcp_accept(static_cast<modbus_t*>(device_ctx_), &listen_fd_);
  } else {
    fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  }
  if (fd >= 0) peers_.push_back({fd, {}});
}

bool EmulatedBus::ServePeer(Peer& peer) {
  if (mbap_) return ServeModbusTcp(peer);
  uint8_t chunk[512];
  const ssize_t n = ::read(peer.fd, chunk, sizeof chunk);
  if (n == 0) return peer.fd == fd_;  // a client closed; the line stays
  if (n < 0) return errno == EAGAIN || errno == EINTR || peer.fd == fd_;
  peer.framer.Feed(chunk, static_cast<size_t>(n));
  AnswerRequests(peer);
  return true;
}

void EmulatedBus::AnswerRequests(Peer& peer) {
  while (std::optional<std::string> request = peer.framer.Next()) {
    const auto slave = slaves_.find(static_cast<uint8_t>((*request)[0]));
    if (slave == slaves_.end()) continue;  // another slave's, or broadcast
    const Reply reply = slave->second->Answer(*request);
    for (const Reply::Chunk& part : reply.chunks) {
      if (part.pause.count() > 0) {
        ::poll(nullptr, 0, static_cast<int>(part.pause.count()));
      }
      Write(peer.fd, part.bytes);
    }
  }
}

// libmodbus reads the request with its header; the sensor at the unit id
// answers it as on the line, and the answer goes back under the request's
// header without the line's address and CRC.
bool EmulatedBus::ServeModbusTcp(Peer& peer) {
  auto* ctx = static_cast<modbus_t*>(device_ctx_);
  modbus_set_socket(ctx, peer.fd);
  uint8_t query[MODBUS_TCP_MAX_ADU_LENGTH];
  const int length = modbus_receive(ctx, query);
  if (length < 0) return false;
  if (length < static_cast<int>(kMbapLength) + 1) return true;
  const uint8_t unit = query[kMbapLength - 1];
  standin::rtu::Bytes frame(query + kMbapLength - 1, query + length);
  standin::rtu::AppendCrc(frame);
  const auto slave = slaves_.find(unit);
  if (slave == slaves_.end()) {
    modbus_reply_exception(ctx, query, MODBUS_EXCEPTION_GATEWAY_TARGET);
    return true;
  }
  const Reply reply =
      slave->second->Answer(std::string(frame.begin(), frame.end()));
  for (const Reply::Chunk& part : reply.chunks) {
    if (part.bytes.size() < 4) continue;
    const std::string pdu = part.bytes.substr(1, part.bytes.size() - 3);
    std::string answer(reinterpret_cast<const char*>(query), 4);
    const size_t rest = pdu.size() + 1;
    answer += static_cast<char>(rest >> 8);
    answer += static_cast<char>(rest & 0xFF);
    answer += static_cast<char>(unit);
    answer += pdu;
    Write(peer.fd, answer);
  }
  return true;
}

}  // namespace sensor_sim
