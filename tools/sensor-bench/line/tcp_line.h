// A line to sensors behind a serial server, over TCP:
//   tcp://HOST:PORT         the line's RTU frames as they are (raw TCP)
//   modbus-tcp://HOST:PORT  Modbus TCP: each request under an MBAP header
//                           with the slave address as unit id
// The line carries the bytes as they are either way; the bus frames Modbus
// TCP (ModbusTcpFraming), so that its capture holds the bytes that went
// over TCP.
//
// The connect never blocks: it is started when the line is made and ends
// when fd() becomes ready (Connect) or its deadline passes
// (ConnectTimedOut), so that the run loop keeps every other line going
// while a server is slow or gone. A server named by a host name is looked
// up on a thread of its own first (a resolver that does not answer may
// hold a lookup for many seconds), fd() then being readable when it ends.
#pragma once

#include <netdb.h>
#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "tools/sensor-bench/line/line.h"

namespace bench {

class TcpLine : public Line {
 public:
  using Clock = std::chrono::steady_clock;
  // How long looking up the server's name, and then each of its addresses
  // accepting the connection, may take.
  static constexpr std::chrono::milliseconds kConnectTimeout{5000};
  // Looks a name up as getaddrinfo does (which it is, but in tests).
  using Resolver = std::function<int(const char* host, const char* service,
                                     const addrinfo* hints, addrinfo** found)>;

  // Starts connecting to the address, or, for a host name, looking it up;
  // throws std::system_error naming the address when a numeric address
  // does not parse or every address refused at once,
  // std::invalid_argument for an address that is neither form.
  explicit TcpLine(const std::string& address,
                   Resolver resolve = ::getaddrinfo);
  ~TcpLine() override;

  // Whether the connect (or the lookup before it) is still under way: fd()
  // is then watched for the events connect_events() names, not for reading.
  bool connecting() const { return connecting_; }
  uint32_t connect_events() const;
  // When the address being tried has had its time.
  Clock::time_point connect_deadline() const { return deadline_; }
  // fd() became ready or failed: looked up and connecting, connected, or
  // the server's next address is being tried (under another fd()). Throws
  // std::system_error naming the address when the name was not found or no
  // address is left.
  void Connect();
  // The deadline passed: the next address, or std::system_error "cannot
  // connect to ADDRESS: Connection timed out" ("cannot resolve ADDRESS:
  // Connection timed out" while looking it up).
  void ConnectTimedOut();
  // For a caller without a run loop: waits until connected, or throws as
  // the two above.
  void WaitConnected();

  TcpLine(const TcpLine&) = delete;
  TcpLine& operator=(const TcpLine&) = delete;

  int fd() const override { return fd_; }
  void Write(const uint8_t* data, size_t len) override;
  size_t WriteSome(const uint8_t* data, size_t len) override;
  // Throws std::system_error when the server closed the connection.
  size_t Read(uint8_t* data, size_t capacity) override;

  // Whether `port` names a serial server.
  static bool Names(const std::string& port);

 private:
  // One address the server's name resolved to.
  struct Candidate {
    int family;
    int socktype;
    int protocol;
    sockaddr_storage address;
    socklen_t length;
  };

  struct Lookup;

  // Takes what the lookup found as the addresses to try.
  void TakeAddresses(int looked, addrinfo* found);
  void LookupEnded();
  // Gives up on the address being tried for `error`.
  void Abandon(int error);
  // Starts on the next address; throws the last error when none is left.
  void TryNext();
  void Connected();

  std::string address_;
  int fd_ = -1;
  // The lookup of a host name; it outlives the line if the line goes first.
  std::shared_ptr<Lookup> lookup_;
  bool looking_up_ = false;
  std::vector<Candidate> candidates_;
  size_t next_ = 0;  // the candidate to try after the one under way
  bool connecting_ = false;
  Clock::time_point deadline_{};
  int error_ = ECONNREFUSED;  // why the last address failed
};

}  // namespace bench
