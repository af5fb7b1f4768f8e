// A line to sensors behind a serial server, over TCP:
//   tcp://HOST:PORT         the line's RTU frames as they are (raw TCP)
//   modbus-tcp://HOST:PORT  Modbus TCP: each request under an MBAP header
//                           with the slave address as unit id
// The master above speaks RTU either way: for Modbus TCP each request frame
// loses its CRC and gains a header on the way out, and each answer comes
// back as the RTU frame the slave would have sent, CRC included.
#pragma once

#include <string>

#include "tools/sensor-bench/bus/line.h"

namespace bench {

class TcpLine : public Line {
 public:
  // Connects; throws std::system_error naming the address when it cannot,
  // std::invalid_argument for an address that is neither form.
  explicit TcpLine(const std::string& address);
  ~TcpLine() override;

  TcpLine(const TcpLine&) = delete;
  TcpLine& operator=(const TcpLine&) = delete;

  int fd() const override { return fd_; }
  void Write(const uint8_t* data, size_t len) override;
  // Throws std::system_error when the server closed the connection.
  size_t Read(uint8_t* data, size_t capacity) override;

  // Whether `port` names a serial server.
  static bool Names(const std::string& port);

 private:
  void Send(const std::string& bytes);

  std::string address_;
  bool mbap_ = false;
  int fd_ = -1;
  uint16_t transaction_ = 0;
  std::string received_;  // Modbus TCP bytes not yet a whole answer
};

}  // namespace bench
