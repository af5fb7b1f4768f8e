// An emulated sensor on a pseudo-terminal. Register versions answer as a
// Modbus-RTU slave (libmodbus); version 8 writes its "Te:" and "Hu:" text
// lines whenever it is polled. Open path() as the sensor's serial port.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "tools/sensor-sim/profile.h"

namespace sensor_sim {

struct EmulatorOptions {
  int version = 1;
  int slave = 1;
  Profile profile;
};

struct EmulatorStats {
  unsigned int rounds = 0;   // readings taken from the profile
  unsigned int answers = 0;  // answers written, garbled ones included
  unsigned int dropped = 0;
  unsigned int garbled = 0;
  Reading last;  // the reading of the latest round
};

class Emulator {
 public:
  // Opens the pseudo-terminal and starts serving. Throws std::runtime_error
  // for a version the emulator does not know or a pty it cannot make.
  explicit Emulator(EmulatorOptions options);
  ~Emulator();

  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  const std::string& path() const { return path_; }
  EmulatorStats Stats() const;

 private:
  struct Modbus;
  void Serve();
  void ServeText();
  void NextRound();
  // Writes an answer after applying the request's fault.
  void Answer(std::string bytes, Fault fault);

  EmulatorOptions options_;
  int master_fd_ = -1;
  int slave_fd_ = -1;  // held open so the line stays up between clients
  std::string path_;
  std::unique_ptr<Modbus> modbus_;
  unsigned int requests_ = 0;

  mutable std::mutex mutex_;
  EmulatorStats stats_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

}  // namespace sensor_sim
