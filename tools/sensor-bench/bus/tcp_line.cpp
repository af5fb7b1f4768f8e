/*
 * Carries bytes over a non-blocking TCP socket to a server given as an address string. The
 * constructor resolves the name and starts on the first address through TryNext; Connect,
 * ConnectTimedOut or WaitConnected then finish the attempt or move on to the next address. fd_ and
 * deadline_ belong to the attempt under way and change with it, so a watcher must fetch them again
 * after a failed one.
 */
#include "tools/sensor-bench/bus/tcp_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace bench {

namespace {

constexpr const char* kRawTcp = "tcp://";
constexpr const char* kModbusTcp = "modbus-tcp://";

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
}

[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::system_error(error, std::generic_category(), what);
}

}  // namespace

bool TcpLine::Names(const std::string& port) {
  return StartsWith(port, kRawTcp) || StartsWith(port, kModbusTcp);
}

TcpLine::TcpLine(const std::string& address) : address_(address) {
  if (!Names(address)) {
    throw std::invalid_argument(address + " is not tcp:// or modbus-tcp://");
  }
  const std::string rest = address.substr(
      std::strlen(StartsWith(address, kModbusTcp) ? kModbusTcp : kRawTcp));
  // The last colon splits off the port, since an IPv6 host has colons of its own: "[::1]:502"
  // gives port "502" and host "[::1]", which loses its brackets below.
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon + 1 == rest.size()) {
    throw std::invalid_argument(address + " has no port");
  }
  std::string host = rest.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);  // [::1]
  }
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const int looked = ::getaddrinfo(host.c_str(), rest.substr(colon + 1).c_str(),
                                   &hints, &found);
  if (looked != 0) {
    throw std::system_error(
        EHOSTUNREACH, std::generic_category(),
        "cannot resolve " + address + ": " + ::gai_strerror(looked));
  }
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    Candidate candidate{
        at->ai_family, at->ai_socktype, at->ai_protocol, {}, at->ai_addrlen};
    std::memcpy(&candidate.address, at->ai_addr, at->ai_addrlen);
    candidates_.push_back(candidate);
  }
  ::freeaddrinfo(found);
  TryNext();
}

// next_ moves on before the attempt, so no entry is tried twice. With two addresses, if the first
// is refused at once the loop starts the second and returns on EINPROGRESS; if that fails later,
// the call from Connect finds none left and throws its error.
void TcpLine::TryNext() {
  while (next_ < candidates_.size()) {
    const Candidate& at = candidates_[next_++];
    const int fd = ::socket(
        at.family, at.socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, at.protocol);
    if (fd < 0) {
      error_ = errno;
      continue;
    }
    fd_ = fd;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&at.address),
                  at.length) == 0) {
      Connected();
      return;
    }
    if (errno == EINPROGRESS) {
      connecting_ = true;
      deadline_ = Clock::now() + kConnectTimeout;
      return;
    }
    Abandon(errno);
  }
  connecting_ = false;
  Fail(error_, "cannot connect to " + address_);
}

void TcpLine::Abandon(int error) {
  error_ = error;
  ::close(fd_);
  fd_ = -1;
  connecting_ = false;
}

void TcpLine::Connected() {
  connecting_ = false;
  const int on = 1;
  ::setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
}

void TcpLine::Connect() {
  if (!connecting_) return;
  int error = 0;
  socklen_t size = sizeof error;
  // Writability alone does not mean success: a refused connect wakes the poll too, and SO_ERROR
  // holds the outcome.
  if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &size) != 0) {
    error = errno;
  }
  if (error == 0) {
    Connected();
    return;
  }
  Abandon(error);
  TryNext();
}

void TcpLine::ConnectTimedOut() {
  if (!connecting_) return;
  Abandon(ETIMEDOUT);
  TryNext();
}

void TcpLine::WaitConnected() {
  while (connecting_) {
    // Rounded up, 0.3 ms left becomes a 1 ms poll; rounded down it would be 0 and the loop would
    // spin until the deadline.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    pollfd out{fd_, POLLOUT, 0};
    if (left.count() > 0 &&
        ::poll(&out, 1, static_cast<int>(left.count())) == 1) {
      Connect();
    } else if (Clock::now() >= deadline_) {
      ConnectTimedOut();
    }
  }
}

TcpLine::~TcpLine() {
  if (fd_ >= 0) ::close(fd_);
}

void TcpLine::Send(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    // MSG_NOSIGNAL turns a write to a closed connection into an EPIPE error, thrown below, instead
    // of a SIGPIPE that by default ends the process.
    const ssize_t n =
        ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      Fail(errno, "write to " + address_);
    }
    pollfd out{fd_, POLLOUT, 0};
    ::poll(&out, 1, 100);
  }
}

void TcpLine::Write(const uint8_t* data, size_t len) {
  Send(std::string(reinterpret_cast<const char*>(data), len));
}

size_t TcpLine::Read(uint8_t* data, size_t capacity) {
  const ssize_t n = ::recv(fd_, data, capacity, 0);
  // recv returns 0 when the peer has closed, whereas 0 from Read means nothing has come yet, so
  // the close must throw. capacity must be above 0, or recv returns 0 as well.
  if (n == 0) Fail(ECONNRESET, address_ + " closed the connection");
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return 0;
    Fail(errno, "read from " + address_);
  }
  return static_cast<size_t>(n);
}

}  // namespace bench
