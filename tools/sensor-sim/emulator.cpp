/*
 * Both ways of making a sensor end in the second constructor, which finds it on a bus.
 */
#include "tools/sensor-sim/emulator.h"

#include <stdexcept>

namespace sensor_sim {

Emulator::Emulator(const EmulatorOptions& options)
    : Emulator(
          std::make_shared<EmulatedBus>(std::vector<SlaveOptions>{options}),
          options.slave) {}

// Looks up through bus_, initialized before slave_, because the parameter is already moved from.
Emulator::Emulator(std::shared_ptr<EmulatedBus> bus, int address)
    : bus_(std::move(bus)), slave_(bus_->Slave(address)) {
  if (slave_ == nullptr) {
    throw std::invalid_argument("the emulated bus has no sensor at address " +
                                std::to_string(address));
  }
}

}  // namespace sensor_sim
