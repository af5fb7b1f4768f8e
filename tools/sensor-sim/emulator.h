// One emulated sensor as its user sees it: the line to open, and what the
// sensor served. Made alone, it is the only sensor on a new pseudo-terminal;
// made on a bus, it shares the bus's line with the bus's other sensors.
// Register versions answer as a Modbus-RTU slave (libmodbus); version 8
// writes its "Te:" and "Hu:" text lines whenever it is polled.
#pragma once

#include <memory>
#include <string>

#include "tools/sensor-sim/emulated_bus.h"
#include "tools/sensor-sim/sim_slave.h"

namespace sensor_sim {

using EmulatorOptions = SlaveOptions;

class Emulator {
 public:
  // A sensor alone on a new pseudo-terminal. Throws std::runtime_error for
  // a version the emulator does not know or a pty it cannot make.
  explicit Emulator(const EmulatorOptions& options);
  // The sensor at `address` on `bus`; throws std::invalid_argument when
  // the bus has none there.
  Emulator(std::shared_ptr<EmulatedBus> bus, int address);

  const std::string& path() const { return bus_->path(); }
  EmulatorStats Stats() const { return slave_->Stats(); }

 private:
  std::shared_ptr<EmulatedBus> bus_;
  const SimSlave* slave_;
};

}  // namespace sensor_sim
