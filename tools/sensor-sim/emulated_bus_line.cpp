// The serial line of an emulated bus: a new pseudo-terminal that a master
// opens by its path, or a serial device (a USB adapter) that libmodbus
// opens at the line's settings.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>

#include <modbus/modbus.h>

#include "tools/sensor-sim/emulated_bus.h"
#include "tools/sensor-sim/emulated_bus_parts.h"
#include "tools/sensor-sim/pty_failure.h"

namespace sensor_sim {

using emulated_bus_parts::Fail;

void EmulatedBus::OpenPty() {
  fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd_ < 0) {
    const int error = errno;
    throw std::runtime_error("cannot open a pseudo-terminal: " +
                             PtyOpenFailure(error));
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
  peers_.emplace(fd_, Peer(fd_, false, line_.output_cap, pace_));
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
  ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
  path_ = line.device;
  peers_.emplace(fd_, Peer(fd_, false, line_.output_cap, pace_));
}

}  // namespace sensor_sim
