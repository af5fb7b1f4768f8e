// A line to sensors behind a serial server, over TCP:
//   tcp://HOST:PORT         the line's RTU frames as they are (raw TCP)
//   modbus-tcp://HOST:PORT  Modbus TCP: each request under an MBAP header
//                           with the slave address as unit id
// The line carries the bytes as they are either way; the bus frames Modbus
// TCP (ModbusTcpFraming), so that its capture holds the bytes that went
// over TCP.
//
// The connect never blocks: it is started when the line is made and ends
// when fd() becomes writable (Connect) or its deadline passes
// (ConnectTimedOut), so that the run loop keeps every other line going
// while a server is slow or gone.
#pragma once

#include <sys/socket.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <vector>

#include "tools/sensor-bench/bus/line.h"

namespace bench {

class TcpLine : public Line {
 public:
  using Clock = std::chrono::steady_clock;
  // How long one address of the server may take to accept the connection.
  static constexpr std::chrono::milliseconds kConnectTimeout{5000};

  // Resolves the address and starts connecting to it; throws
  // std::system_error naming the address when it cannot resolve or every
  // address refused at once, std::invalid_argument for an address that is
  // neither form.
  explicit TcpLine(const std::string& address);
  ~TcpLine() override;

  // Whether the connect is still under way (fd() is then watched for
  // writability, not for reading).
  bool connecting() const { return connecting_; }
  // When the address being tried has had its time.
  Clock::time_point connect_deadline() const { return deadline_; }
  // fd() became writable or failed: connected, or the server's next address
  // is being tried (under another fd()). Throws std::system_error naming
  // the address when no address is left.
  void Connect();
  // The deadline passed: the next address, or std::system_error "cannot
  // connect to ADDRESS: Connection timed out".
  void ConnectTimedOut();
  // For a caller without a run loop: waits until connected, or throws as
  // the two above.
  void WaitConnected();

  TcpLine(const TcpLine&) = delete;
  TcpLine& operator=(const TcpLine&) = delete;

  int fd() const override { return fd_; }
  void Write(const uint8_t* data, size_t len) override;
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

  void Send(const std::string& bytes);
  // Gives up on the address being tried for `error`.
  void Abandon(int error);
  // Starts on the next address; throws the last error when none is left.
  void TryNext();
  void Connected();

  std::string address_;
  int fd_ = -1;
  std::vector<Candidate> candidates_;
  size_t next_ = 0;  // the candidate to try after the one under way
  bool connecting_ = false;
  Clock::time_point deadline_{};
  int error_ = ECONNREFUSED;  // why the last address failed
};

}  // namespace bench
