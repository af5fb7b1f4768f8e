// A line of emulated sensors: one serial line (a pseudo-terminal the bench
// or any master opens, or a real serial device such as a USB adapter) with
// one or more sensors on it, each at its own slave address with its own
// version and profile. Every request on the line is read to its end; the
// sensor it addresses answers, the others keep quiet, as on an RS-485 bus.
#pragma once

#include <atomic>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "tools/sensor-sim/request_framer.h"
#include "tools/sensor-sim/sim_slave.h"

namespace sensor_sim {

struct LineOptions {
  // Empty: a new pseudo-terminal. Else a serial device opened at the line
  // settings below.
  std::string device;
  int baud = 9600;
  char parity = 'N';
  int stop_bits = 1;
};

class EmulatedBus {
 public:
  // Opens the line and starts serving. Throws std::runtime_error for an
  // unknown version, two sensors at one address, no sensor, or a line it
  // cannot open.
  EmulatedBus(const std::vector<SlaveOptions>& slaves, LineOptions line = {});
  ~EmulatedBus();

  EmulatedBus(const EmulatedBus&) = delete;
  EmulatedBus& operator=(const EmulatedBus&) = delete;

  // What a master opens: the pty's path, or the device.
  const std::string& path() const { return path_; }
  // The sensor at `address`, or nullptr.
  const SimSlave* Slave(int address) const;

 private:
  void OpenPty();
  void OpenDevice(const LineOptions& line);
  void Serve();
  // Answers the complete requests received so far.
  void AnswerRequests();
  void Write(const std::string& bytes);

  std::map<int, std::unique_ptr<SimSlave>> slaves_;
  int fd_ = -1;       // the line: the pty's master side, or the device
  int held_fd_ = -1;  // the pty's slave side, held open between clients
  void* device_ctx_ = nullptr;  // libmodbus context that opened a device
  std::string path_;
  RequestFramer framer_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sensor_sim
