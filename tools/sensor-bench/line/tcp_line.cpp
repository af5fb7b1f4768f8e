#include "tools/sensor-bench/line/tcp_line.h"

#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <thread>
#include <utility>

#include "tools/sensor-bench/line/write_all.h"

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

// The errors of a host name's lookup, each said by the resolver's own
// reason: a name not found is one failure with one reason.
class LookupCategory : public std::error_category {
 public:
  const char* name() const noexcept override { return "host lookup"; }
  std::string message(int looked) const override {
    return ::gai_strerror(looked);
  }
};

const std::error_category& Lookups() {
  static const LookupCategory category;
  return category;
}

}  // namespace

// A host name's lookup, on a thread of its own. The thread and the line
// share it: `ready` is written when the lookup ends, and closed with what
// was found when the last of the two lets go, so that a line given up
// while its lookup hangs leaves the thread nothing to write to.
struct TcpLine::Lookup {
  std::mutex mutex;
  bool done = false;
  int looked = 0;
  addrinfo* found = nullptr;
  int ready = -1;  // an eventfd

  Lookup() : ready(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
  ~Lookup() {
    if (found != nullptr) ::freeaddrinfo(found);
    if (ready >= 0) ::close(ready);
  }
  Lookup(const Lookup&) = delete;
  Lookup& operator=(const Lookup&) = delete;
};

bool TcpLine::Names(const std::string& port) {
  return StartsWith(port, kRawTcp) || StartsWith(port, kModbusTcp);
}

TcpLine::TcpLine(const std::string& address, Resolver resolve)
    : address_(address) {
  if (!Names(address)) {
    throw std::invalid_argument(address + " is not tcp:// or modbus-tcp://");
  }
  const std::string rest = address.substr(
      std::strlen(StartsWith(address, kModbusTcp) ? kModbusTcp : kRawTcp));
  const size_t colon = rest.rfind(':');
  if (colon == std::string::npos || colon + 1 == rest.size()) {
    throw std::invalid_argument(address + " has no port");
  }
  std::string host = rest.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);  // [::1]
  }
  const std::string service = rest.substr(colon + 1);
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  // An address written as numbers needs no lookup.
  addrinfo numeric = hints;
  numeric.ai_flags = AI_NUMERICHOST;
  addrinfo* found = nullptr;
  const int parsed =
      ::getaddrinfo(host.c_str(), service.c_str(), &numeric, &found);
  if (parsed != EAI_NONAME) {
    TakeAddresses(parsed, found);
    TryNext();
    return;
  }
  lookup_ = std::make_shared<Lookup>();
  if (lookup_->ready < 0) Fail(errno, "cannot resolve " + address_);
  try {
    std::thread([lookup = lookup_, resolve = std::move(resolve), host, service,
                 hints] {
      addrinfo* result = nullptr;
      const int looked =
          resolve(host.c_str(), service.c_str(), &hints, &result);
      const std::lock_guard<std::mutex> lock(lookup->mutex);
      lookup->looked = looked;
      lookup->found = result;
      lookup->done = true;
      const uint64_t one = 1;
      // An eventfd's count cannot overflow from one write.
      [[maybe_unused]] const ssize_t written =
          ::write(lookup->ready, &one, sizeof one);
    }).detach();
  } catch (const std::system_error& e) {
    Fail(e.code().value(), "cannot resolve " + address_);
  }
  fd_ = lookup_->ready;
  looking_up_ = true;
  connecting_ = true;
  deadline_ = Clock::now() + kConnectTimeout;
}

uint32_t TcpLine::connect_events() const {
  return looking_up_ ? EPOLLIN : EPOLLOUT;
}

void TcpLine::TakeAddresses(int looked, addrinfo* found) {
  if (looked != 0) {
    throw std::system_error(looked, Lookups(), "cannot resolve " + address_);
  }
  for (const addrinfo* at = found; at != nullptr; at = at->ai_next) {
    Candidate candidate{
        at->ai_family, at->ai_socktype, at->ai_protocol, {}, at->ai_addrlen};
    std::memcpy(&candidate.address, at->ai_addr, at->ai_addrlen);
    candidates_.push_back(candidate);
  }
  ::freeaddrinfo(found);
}

// The lookup's descriptor stays open while the line holds the lookup, so
// that no socket of the line takes its number while it may still be
// watched.
void TcpLine::LookupEnded() {
  int looked = 0;
  addrinfo* found = nullptr;
  {
    const std::lock_guard<std::mutex> lock(lookup_->mutex);
    if (!lookup_->done) return;
    looked = lookup_->looked;
    found = std::exchange(lookup_->found, nullptr);
  }
  looking_up_ = false;
  connecting_ = false;
  fd_ = -1;
  TakeAddresses(looked, found);
  TryNext();
}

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
  if (looking_up_) {
    LookupEnded();
    return;
  }
  int error = 0;
  socklen_t size = sizeof error;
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
  if (looking_up_) {
    // The thread ends when its lookup does; what it finds is let go of.
    looking_up_ = false;
    connecting_ = false;
    fd_ = -1;
    Fail(ETIMEDOUT, "cannot resolve " + address_);
  }
  Abandon(ETIMEDOUT);
  TryNext();
}

void TcpLine::WaitConnected() {
  while (connecting_) {
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline_ - Clock::now());
    pollfd out{fd_, static_cast<short>(looking_up_ ? POLLIN : POLLOUT), 0};
    if (left.count() > 0 &&
        ::poll(&out, 1, static_cast<int>(left.count())) == 1) {
      Connect();
    } else if (Clock::now() >= deadline_) {
      ConnectTimedOut();
    }
  }
}

TcpLine::~TcpLine() {
  if (fd_ >= 0 && !looking_up_) ::close(fd_);
}

void TcpLine::Write(const uint8_t* data, size_t len) {
  if (const int error = WriteAll(fd_, data, len, true)) {
    Fail(error, "write to " + address_);
  }
}

size_t TcpLine::WriteSome(const uint8_t* data, size_t len) {
  size_t taken = 0;
  if (const int error = WriteNow(fd_, data, len, true, taken)) {
    Fail(error, "write to " + address_);
  }
  return taken;
}

size_t TcpLine::Read(uint8_t* data, size_t capacity) {
  const ssize_t n = ::recv(fd_, data, capacity, 0);
  if (n == 0) Fail(ECONNRESET, address_ + " closed the connection");
  if (n < 0) {
    if (errno == EAGAIN || errno == EINTR) return 0;
    Fail(errno, "read from " + address_);
  }
  return static_cast<size_t>(n);
}

}  // namespace bench
