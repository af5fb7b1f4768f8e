// What the tests of sensor-sim's TCP server share: its sensors, a server
// on the loopback with the lines it reports, a client's connection, and
// the bytes of Modbus TCP requests. Every wait is bounded and generous.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/rtu/rtu_test_support.h"
#include "tools/sensor-sim/emulated_bus.h"

namespace sim_server {

using rtu_test::AnswerFrame;
using rtu_test::ExceptionFrame;
using standin::rtu::Bytes;
using standin::rtu::ReadRequest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What a well-behaved client waits for an answer: generous, so that a
// loaded machine never misses it, and far below what a stalled server
// makes it wait.
constexpr auto kAnswerTimeout = seconds(2);
// What a test waits for something that must happen at all.
constexpr auto kEventually = seconds(20);

inline sensor_sim::SlaveOptions Sensor(int slave, int version) {
  sensor_sim::SlaveOptions options;
  options.slave = slave;
  options.version = version;
  options.profile.temperature = sensor_sim::Waveform::Constant(25);
  options.profile.humidity = sensor_sim::Waveform::Constant(45.5);
  return options;
}

// Version 1 at address 1 and version 8 at address 8.
inline std::vector<sensor_sim::SlaveOptions> Sensors() {
  return {Sensor(1, 1), Sensor(8, 8)};
}

inline const Bytes kPoll = ReadRequest(1, 3, 1, 2);
inline const Bytes kAnswer = AnswerFrame(1, 3, {6500, 4550});

// The lines the server reports, as sensor-sim prints them.
class Reports {
 public:
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& text) {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(text);
    };
  }
  // Waits for a line holding `text`; the lines so far when there is none.
  std::string WaitFor(const std::string& text) {
    const auto limit = Clock::now() + kEventually;
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& line : lines_) {
          if (line.find(text) != std::string::npos) return line;
        }
        if (Clock::now() >= limit) {
          std::string all = "no report of \"" + text + "\" in:";
          for (const std::string& line : lines_) all += "\n  " + line;
          return all;
        }
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A server on the loopback, "tcp" or "modbus-tcp", on a loop the test can
// ask for its CPU time.
struct Server {
  std::shared_ptr<sensor_sim::ServeLoop> loop =
      std::make_shared<sensor_sim::ServeLoop>();
  Reports reports;
  std::unique_ptr<sensor_sim::EmulatedBus> bus;

  explicit Server(
      const std::string& kind, sensor_sim::LineOptions options = {},
      const std::vector<sensor_sim::SlaveOptions>& sensors = Sensors()) {
    options.listen = kind + "://127.0.0.1:0";
    options.report = reports.Sink();
    bus = std::make_unique<sensor_sim::EmulatedBus>(sensors, options, loop);
  }
  int port() const {
    return std::stoi(bus->path().substr(bus->path().rfind(':') + 1));
  }
};

// A client's connection; `receive_buffer` small makes a client that reads
// nothing fill the server's side soon.
class Client {
 public:
  explicit Client(int port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                   sizeof receive_buffer);
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  // False when the server is gone.
  bool Send(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // `want` bytes, or what came within `limit`.
  Bytes Read(size_t want, Clock::duration limit = kAnswerTimeout) {
    Bytes got;
    const auto until = Clock::now() + limit;
    while (got.size() < want && Clock::now() < until) {
      pollfd in{fd_, POLLIN, 0};
      if (::poll(&in, 1, 20) <= 0) continue;
      uint8_t chunk[4096];
      const ssize_t n =
          ::recv(fd_, chunk, std::min(sizeof chunk, want - got.size()), 0);
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }
  Bytes Exchange(const Bytes& request, size_t want) {
    return Send(request) ? Read(want) : Bytes{};
  }
  // Whether the server reset the connection within `limit`, seen without
  // reading what it sent (reading would be taking answers).
  bool ResetWithin(Clock::duration limit = kEventually) {
    pollfd hang{fd_, 0, 0};
    const auto wait = std::chrono::duration_cast<milliseconds>(limit);
    return ::poll(&hang, 1, static_cast<int>(wait.count())) == 1 &&
           (hang.revents & (POLLHUP | POLLERR)) != 0;
  }
  // Whether the server closed the connection within `limit`, whatever it
  // sent before (kept in `sent` when asked for).
  bool ClosedWithin(Clock::duration limit = kEventually,
                    Bytes* sent = nullptr) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      pollfd in{fd_, POLLIN, 0};
      if (::poll(&in, 1, 20) <= 0) continue;
      uint8_t chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n > 0 && sent != nullptr) sent->insert(sent->end(), chunk, chunk + n);
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A Modbus TCP request or answer: header with transaction 7, then the PDU.
inline Bytes Mbap(uint8_t unit, const Bytes& pdu) {
  const size_t rest = pdu.size() + 1;
  Bytes adu{0,
            7,
            0,
            0,
            static_cast<uint8_t>(rest >> 8),
            static_cast<uint8_t>(rest & 0xFF),
            unit};
  adu.insert(adu.end(), pdu.begin(), pdu.end());
  return adu;
}

// `pdu` with zeros after it up to `size` bytes.
inline Bytes Padded(Bytes pdu, size_t size) {
  pdu.resize(size, 0);
  return pdu;
}

inline Bytes Repeated(const Bytes& request, size_t times) {
  Bytes all;
  for (size_t i = 0; i < times; ++i) {
    all.insert(all.end(), request.begin(), request.end());
  }
  return all;
}

}  // namespace sim_server
