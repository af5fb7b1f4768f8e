#include "tools/sensor-sim/emulator.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <vector>

#include <modbus/modbus.h>

#include "tools/sensor-sim/register_layout.h"

namespace sensor_sim {

namespace {

constexpr int kTextVersion = 8;
constexpr int kRegisterCount = 1024;
constexpr int kPollMs = 50;
// Pause between the two lines of a text record, so that the host reads
// them as two chunks.
constexpr auto kLineGap = std::chrono::milliseconds(60);

// `error` is the failed call's errno, taken before anything else can
// change it.
[[noreturn]] void Fail(int error, const std::string& what) {
  throw std::runtime_error(what + ": " + std::strerror(error));
}

void WriteAll(int fd, const std::string& bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      return;  // the line is gone; the next poll notices
    } else {
      pollfd out{fd, POLLOUT, 0};
      ::poll(&out, 1, kPollMs);
    }
  }
}

std::string TemperatureText(double t) {
  char text[32];
  std::snprintf(text, sizeof text, "Te:%c%.1fC", t < 0 ? '-' : '+',
                std::fabs(t));
  return text;
}

std::string HumidityText(double h) {
  char text[32];
  std::snprintf(text, sizeof text, "Hu:%.1f%%", h);
  return text;
}

}  // namespace

// The libmodbus side: a context that reads requests from the pty and writes
// its replies into a socket pair, so that faults can be applied to them.
struct Emulator::Modbus {
  modbus_t* ctx = nullptr;
  modbus_mapping_t* map = nullptr;
  int capture[2] = {-1, -1};
  const RegisterLayout* layout = nullptr;

  ~Modbus() {
    if (ctx != nullptr) {
      modbus_set_socket(ctx, -1);
      modbus_free(ctx);
    }
    if (map != nullptr) modbus_mapping_free(map);
    for (const int fd : capture) {
      if (fd >= 0) ::close(fd);
    }
  }

  uint16_t* Table() const {
    return layout->function == 0x04 ? map->tab_input_registers
                                    : map->tab_registers;
  }
};

Emulator::Emulator(EmulatorOptions options) : options_(std::move(options)) {
  const RegisterLayout* layout = LayoutOf(options_.version);
  if (layout == nullptr && options_.version != kTextVersion) {
    throw std::runtime_error("the emulator has no sensor version " +
                             std::to_string(options_.version));
  }
  master_fd_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (master_fd_ < 0) {
    const int error = errno;
    Fail(error, "cannot open a pseudo-terminal");
  }
  char name[128];
  if (::grantpt(master_fd_) != 0 || ::unlockpt(master_fd_) != 0 ||
      ::ptsname_r(master_fd_, name, sizeof name) != 0) {
    const int error = errno;
    ::close(master_fd_);
    Fail(error, "cannot set up the pseudo-terminal");
  }
  path_ = name;
  slave_fd_ = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (slave_fd_ < 0) {
    const int error = errno;
    ::close(master_fd_);
    Fail(error, "cannot open " + path_);
  }
  // Raw before any client opens it: no echo, no line editing, no CR/LF
  // translation in either direction.
  termios tio{};
  ::tcgetattr(slave_fd_, &tio);
  ::cfmakeraw(&tio);
  ::tcsetattr(slave_fd_, TCSANOW, &tio);

  if (layout != nullptr) {
    modbus_ = std::make_unique<Modbus>();
    modbus_->layout = layout;
    modbus_->ctx = modbus_new_rtu("/dev/null", 9600, 'N', 8, 1);
    modbus_->map = modbus_mapping_new(0, 0, kRegisterCount, kRegisterCount);
    if (modbus_->ctx == nullptr || modbus_->map == nullptr ||
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0,
                     modbus_->capture) != 0) {
      const int error = errno;
      modbus_.reset();
      ::close(slave_fd_);
      ::close(master_fd_);
      Fail(error, "cannot set up the Modbus slave");
    }
    modbus_set_slave(modbus_->ctx, options_.slave);
    modbus_set_indication_timeout(modbus_->ctx, 0, 200000);
    modbus_set_socket(modbus_->ctx, master_fd_);
    NextRound();
    stats_.rounds = 0;
    requests_ = 0;
  }
  thread_ = std::thread([this] { Serve(); });
}

Emulator::~Emulator() {
  stop_ = true;
  thread_.join();
  modbus_.reset();
  ::close(slave_fd_);
  ::close(master_fd_);
}

EmulatorStats Emulator::Stats() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return stats_;
}

void Emulator::NextRound() {
  std::lock_guard<std::mutex> lock(mutex_);
  stats_.last = options_.profile.At(stats_.rounds++);
  if (modbus_ != nullptr) {
    Encode(*modbus_->layout, stats_.last, modbus_->Table());
  }
}

void Emulator::Answer(std::string bytes, Fault fault) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (fault == Fault::kDrop) {
      ++stats_.dropped;
      return;
    }
    if (fault == Fault::kGarble) {
      ++stats_.garbled;
      bytes[bytes.size() / 2] ^= 0x5A;
    }
    ++stats_.answers;
  }
  WriteAll(master_fd_, bytes);
}

void Emulator::Serve() {
  uint8_t query[MODBUS_RTU_MAX_ADU_LENGTH];
  while (!stop_) {
    pollfd in{master_fd_, POLLIN, 0};
    if (::poll(&in, 1, kPollMs) <= 0 || !(in.revents & POLLIN)) continue;
    if (modbus_ == nullptr) {
      ServeText();
      continue;
    }
    modbus_t* ctx = modbus_->ctx;
    const int length = modbus_receive(ctx, query);
    if (length <= 0) continue;  // not for this slave, or broken off
    const int header = modbus_get_header_length(ctx);
    const uint8_t function = query[header];
    const uint16_t start =
        static_cast<uint16_t>(query[header + 1] << 8 | query[header + 2]);
    if (function == modbus_->layout->function &&
        start == modbus_->layout->round_start) {
      NextRound();
    }
    const Fault fault = options_.profile.FaultAt(requests_++);
    // libmodbus frames the reply; it is caught on its way out so that a
    // fault can be applied, then goes to the line.
    modbus_set_socket(ctx, modbus_->capture[1]);
    const int sent = modbus_reply(ctx, query, length, modbus_->map);
    modbus_set_socket(ctx, master_fd_);
    if (sent <= 0) continue;
    std::string reply(static_cast<size_t>(sent), '\0');
    if (::read(modbus_->capture[0], reply.data(), reply.size()) != sent) {
      continue;
    }
    Answer(std::move(reply), fault);
  }
}

void Emulator::ServeText() {
  char drain[256];
  while (::read(master_fd_, drain, sizeof drain) == sizeof drain) {
  }
  NextRound();
  const Fault fault = options_.profile.FaultAt(requests_++);
  const Reading reading = Stats().last;
  std::vector<std::string> lines;
  if (options_.profile.lines == 1) {
    lines.push_back(TemperatureText(reading.temperature) + " " +
                    HumidityText(reading.humidity) + "\r\n");
  } else {
    lines.push_back(TemperatureText(reading.temperature) + "\r\n");
    lines.push_back(HumidityText(reading.humidity) + "\r\n");
  }
  if (fault == Fault::kDrop) {
    Answer({}, fault);
    return;
  }
  if (fault == Fault::kGarble) {
    // A garbled record loses its decimal points: no pattern matches it.
    std::lock_guard<std::mutex> lock(mutex_);
    ++stats_.garbled;
    for (std::string& line : lines) {
      for (size_t p = line.find('.'); p != std::string::npos;
           p = line.find('.')) {
        line.erase(p, 1);
      }
    }
  }
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) std::this_thread::sleep_for(kLineGap);
    Answer(lines[i], Fault::kNone);
  }
}

}  // namespace sensor_sim
