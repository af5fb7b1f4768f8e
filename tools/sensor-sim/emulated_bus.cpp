#include "tools/sensor-sim/emulated_bus.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include <modbus/modbus.h>

namespace sensor_sim {

namespace {

// How often the serving thread looks at its stop flag, and how long the
// line must stay quiet before bytes that make no request are given up.
constexpr int kPollMs = 50;

// `error` is the failed call's errno, taken before anything else can
// change it.
[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

}  // namespace

EmulatedBus::EmulatedBus(const std::vector<SlaveOptions>& slaves,
                         LineOptions line) {
  if (slaves.empty()) throw std::runtime_error("a bus needs a sensor");
  for (const SlaveOptions& options : slaves) {
    auto slave = std::make_unique<SimSlave>(options);
    if (!slaves_.emplace(options.slave, std::move(slave)).second) {
      throw std::runtime_error("two sensors at slave address " +
                               std::to_string(options.slave));
    }
  }
  if (line.device.empty()) {
    OpenPty();
  } else {
    OpenDevice(line);
  }
  thread_ = std::thread([this] { Serve(); });
}

EmulatedBus::~EmulatedBus() {
  stop_ = true;
  thread_.join();
  if (device_ctx_ != nullptr) {
    auto* ctx = static_cast<modbus_t*>(device_ctx_);
    modbus_close(ctx);
    modbus_free(ctx);
  } else {
    ::close(held_fd_);
    ::close(fd_);
  }
}

const SimSlave* EmulatedBus::Slave(int address) const {
  const auto found = slaves_.find(address);
  return found == slaves_.end() ? nullptr : found->second.get();
}

void EmulatedBus::OpenPty() {
  fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (fd_ < 0) {
    const int error = errno;
    Fail(error, "cannot open a pseudo-terminal");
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
  path_ = line.device;
}

void EmulatedBus::Write(const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;  // the line is gone; the next poll notices
    } else {
      pollfd out{fd_, POLLOUT, 0};
      ::poll(&out, 1, kPollMs);
    }
  }
}

void EmulatedBus::Serve() {
  uint8_t chunk[512];
  while (!stop_) {
    pollfd in{fd_, POLLIN, 0};
    const int ready = ::poll(&in, 1, kPollMs);
    if (ready == 0) {
      // Quiet: what is left makes no request; look behind each byte of it.
      while (framer_.Pending()) {
        framer_.Silence();
        AnswerRequests();
      }
      continue;
    }
    if (ready < 0 || !(in.revents & POLLIN)) {
      // No client on the pty (it hangs up between clients): wait.
      if (ready > 0) ::poll(nullptr, 0, kPollMs);
      continue;
    }
    const ssize_t n = ::read(fd_, chunk, sizeof chunk);
    if (n <= 0) continue;
    framer_.Feed(chunk, static_cast<size_t>(n));
    AnswerRequests();
  }
}

void EmulatedBus::AnswerRequests() {
  while (std::optional<std::string> request = framer_.Next()) {
    const auto slave = slaves_.find(static_cast<uint8_t>((*request)[0]));
    if (slave == slaves_.end()) continue;  // another slave's, or broadcast
    const Reply reply = slave->second->Answer(*request);
    for (const Reply::Chunk& part : reply.chunks) {
      if (part.pause.count() > 0) {
        ::poll(nullptr, 0, static_cast<int>(part.pause.count()));
      }
      Write(part.bytes);
    }
  }
}

}  // namespace sensor_sim
