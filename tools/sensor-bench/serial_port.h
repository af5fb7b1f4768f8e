// The bench's serial line to a sensor: a serial device opened raw with
// termios at the link's line settings (a USB adapter, an RS-485 port, or the
// pseudo-terminal of an emulated sensor). Non-blocking; the caller waits on
// fd() with poll().
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "host/stand_in/link_settings.h"

namespace bench {

class SerialPort {
 public:
  // Throws std::system_error naming the path when the port cannot be
  // opened or configured, std::invalid_argument for a baud rate termios
  // does not know.
  SerialPort(const std::string& path, const standin::LinkSettings& link);
  ~SerialPort();

  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  int fd() const { return fd_; }
  // Writes all bytes (waiting while the port is full); throws on error.
  void Write(const uint8_t* data, size_t len);
  // Reads what is there, at most `capacity` bytes; 0 when nothing is.
  size_t Read(uint8_t* data, size_t capacity);

 private:
  std::string path_;
  int fd_ = -1;
};

}  // namespace bench
