// The TCP server of an emulated bus: its listening socket, the clients it
// accepts and the limits that keep one client from taking it down for the
// others (how many are served at once, accepting rested when descriptors
// run out), and a client's end, said in a report when it was made to go.
#include <arpa/inet.h>
#include <malloc.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

#include "tools/sensor-sim/emulated_bus.h"
#include "tools/sensor-sim/emulated_bus_parts.h"

namespace sensor_sim {

using emulated_bus_parts::Fail;
using emulated_bus_parts::Seconds;

namespace {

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

bool StartsWith(const std::string& text, const char* prefix) {
  return text.rfind(prefix, 0) == 0;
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

// Closes a client at once with a reset: what the kernel still holds for a
// client that does not read is dropped, not kept until it reads.
void CloseAbortively(int fd) {
  const linger now{1, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &now, sizeof now);
  ::close(fd);
}

}  // namespace

// "tcp://HOST:PORT" or "modbus-tcp://HOST:PORT": a listening socket of
// our own.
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

}  // namespace sensor_sim
