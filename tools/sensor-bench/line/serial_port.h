// The bench's serial line to a sensor: a serial device opened raw with
// termios at the link's line settings (a USB adapter, an RS-485 port, or the
// pseudo-terminal of an emulated sensor). Non-blocking; the caller waits on
// fd() in the event loop.
//
// With parity on, the port checks it: a byte received with a parity error
// never reads as good data (parity_marks.h). The settings are read back
// after they are set, since a driver may take a baud rate or a parity it
// cannot do and run at another (a pseudo-terminal ignores odd parity).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <system_error>

#include "host/stand_in/link_settings.h"
#include "tools/sensor-bench/line/line.h"
#include "tools/sensor-bench/line/parity_marks.h"

namespace bench {

// Whether termios can set this baud rate, and the rates it can, for a
// message.
bool SupportedBaud(int baud);
std::string SupportedBauds();

// "9600 baud, parity E" (and ", 2 stop bits" when there are).
std::string LineSettingsText(const standin::LinkSettings& link);

// The port opened but refused the line settings (a pseudo-terminal refuses
// even parity with EINVAL): another setting may still work.
class SettingsRefused : public std::system_error {
 public:
  using std::system_error::system_error;
};

class SerialPort : public Line {
 public:
  // Throws SettingsRefused when the port refuses the link's line settings,
  // std::system_error naming the path when it cannot be opened or is no
  // serial port, std::invalid_argument for a baud rate termios does not
  // know.
  SerialPort(const std::string& path, const standin::LinkSettings& link);
  ~SerialPort() override;

  SerialPort(const SerialPort&) = delete;
  SerialPort& operator=(const SerialPort&) = delete;

  int fd() const override { return fd_; }
  // Writes all bytes (waiting while the port is full); throws on error.
  void Write(const uint8_t* data, size_t len) override;
  size_t WriteSome(const uint8_t* data, size_t len) override;
  // Reads what is there, at most `capacity` bytes; 0 when nothing is (a
  // hung-up line shows as a hang-up on fd()).
  size_t Read(uint8_t* data, size_t capacity) override;
  bool Wired() const override { return !pseudo_terminal_; }

  // Empty when the port runs at the settings asked for; else what it
  // ignored and what it does instead ("/dev/pts/3 ignores parity O: it
  // runs at parity N").
  const std::string& Deviation() const { return deviation_; }
  // Bytes received with a parity or framing error.
  unsigned long long parity_errors() const { return marks_.errors(); }

 private:
  std::string path_;
  int fd_ = -1;
  bool pseudo_terminal_ = false;
  bool marked_ = false;  // the port marks bytes received in error
  ParityMarks marks_;
  std::string deviation_;
};

}  // namespace bench
