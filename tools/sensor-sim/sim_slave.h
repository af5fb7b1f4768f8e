// One emulated sensor on a line: its slave address, its version's register
// map, its profile. It answers the requests addressed to it as the sensor
// would: libmodbus frames the answers to reads of its map, reads outside it
// get exception 02 (illegal data address), reads of no register or of more
// than 125, or cut short, exception 03 (illegal data value), every other
// function exception 01 (illegal function); version 8 prints its text lines
// instead.
#pragma once

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "tools/sensor-sim/profile.h"
#include "tools/sensor-sim/reply_capture.h"

namespace sensor_sim {

struct SlaveOptions {
  int version = 1;
  int slave = 1;
  Profile profile;
};

struct EmulatorStats {
  unsigned int rounds = 0;   // readings taken from the profile
  unsigned int answers = 0;  // answers written, garbled ones included
  unsigned int dropped = 0;
  unsigned int garbled = 0;
  unsigned int exceptions = 0;  // exception responses sent
  Reading last;                 // the reading of the latest round
};

// What goes back on the line for one request: chunks written in turn, each
// after its pause.
struct Reply {
  struct Chunk {
    std::chrono::milliseconds pause{0};
    std::string bytes;
    bool echo = false;  // the request, put back by an adapter
  };
  std::vector<Chunk> chunks;
};

class SimSlave {
 public:
  // Throws std::runtime_error for a version the emulator does not know.
  // `capture`: where libmodbus writes its answers, shared with the other
  // slaves answered on the same thread (null: one of its own).
  explicit SimSlave(SlaveOptions options,
                    std::shared_ptr<ReplyCapture> capture = nullptr);
  ~SimSlave();

  SimSlave(const SimSlave&) = delete;
  SimSlave& operator=(const SimSlave&) = delete;

  int address() const { return options_.slave; }
  int version() const { return options_.version; }
  // The answer to an intact request addressed to this slave (empty when it
  // stays silent).
  Reply Answer(const std::string& request);
  EmulatorStats Stats() const;

 private:
  struct Modbus;
  void NextRound();
  Reply TextAnswer();
  std::string ModbusAnswer(const std::string& request);

  SlaveOptions options_;
  std::unique_ptr<Modbus> modbus_;
  unsigned int requests_ = 0;
  mutable std::mutex mutex_;
  EmulatorStats stats_;
};

}  // namespace sensor_sim
