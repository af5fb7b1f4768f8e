// Sends one read request of the sensor table through the host's Modbus layer.
#pragma once

#include "device/acquisition/sensor_versions.h"
#include "host/sp_modbus.h"

namespace acquisition {

// The host's results are not examined: a failed request simply yields no
// answer, and so no reading, for the round.
inline void SendReadRequest(SPModbus& modbus, const ReadRequest& request) {
  switch (request.kind) {
    case Request::kHolding:
      modbus.modbus_read_registers(request.start, request.count);
      break;
    case Request::kInput:
      modbus.modbus_read_input_registers(request.start, request.count);
      break;
    case Request::kNone:
      break;
  }
}

}  // namespace acquisition
