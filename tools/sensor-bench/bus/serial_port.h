// The bench's serial line to a sensor: a serial device opened raw with
// termios at the link's line settings (a USB adapter, an RS-485 port, or the
// pseudo-terminal of an emulated sensor). Non-blocking; the caller waits on
// fd() in the event loop.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/bus/line.h"

namespace bench {

// Whether termios can set this baud rate, and the rates it can, for a
// message.
bool SupportedBaud(int baud);
std::string SupportedBauds();

class SerialPort : public Line {
 public:
  // Throws std::system_error naming the path when the port cannot be
  // opened or configured, std::invalid_argument for a baud rate termios
  // does not know.
  SerialPort(const std::string& path, const standin::LinkSettings& link);
  ~SerialPort() override;

  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  int fd() const override { return fd_; }
  // Writes all bytes (waiting while the port is full); throws on error.
  void Write(const uint8_t* data, size_t len) override;
  // Reads what is there, at most `capacity` bytes; 0 when nothing is (a
  // hung-up line shows as a hang-up on fd()).
  size_t Read(uint8_t* data, size_t capacity) override;
  bool Wired() const override { return !pseudo_terminal_; }

 private:
  std::string path_;
  int fd_ = -1;
  bool pseudo_terminal_ = false;
};

}  // namespace bench
