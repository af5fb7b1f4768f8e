#include "tools/sensor-sim/request_framer.h"

#include <modbus/modbus.h>

#include "host/stand_in/rtu_frame.h"

namespace sensor_sim {

namespace {

constexpr size_t kShortest = 4;  // address, function, CRC

bool CrcHolds(const std::string& bytes, size_t len) {
  return standin::rtu::CrcMatches(
      reinterpret_cast<const uint8_t*>(bytes.data()), len);
}

}  // namespace

size_t RequestLength(const std::string& head) {
  if (head.size() < 2) return 0;
  switch (static_cast<uint8_t>(head[1])) {
    case MODBUS_FC_READ_COILS:
    case MODBUS_FC_READ_DISCRETE_INPUTS:
    case MODBUS_FC_READ_HOLDING_REGISTERS:
    case MODBUS_FC_READ_INPUT_REGISTERS:
    case MODBUS_FC_WRITE_SINGLE_COIL:
    case MODBUS_FC_WRITE_SINGLE_REGISTER:
    case 0x08:  // diagnostics: sub-function and one data word
      return 8;
    case MODBUS_FC_READ_EXCEPTION_STATUS:
    case 0x0B:  // comm event counter
    case 0x0C:  // comm event log
    case MODBUS_FC_REPORT_SLAVE_ID:
      return 4;
    case MODBUS_FC_WRITE_MULTIPLE_COILS:
    case MODBUS_FC_WRITE_MULTIPLE_REGISTERS:
      return head.size() < 7 ? 0 : 9 + static_cast<uint8_t>(head[6]);
    case MODBUS_FC_MASK_WRITE_REGISTER:
      return 10;
    case MODBUS_FC_WRITE_AND_READ_REGISTERS:
      return head.size() < 11 ? 0 : 13 + static_cast<uint8_t>(head[10]);
    default:
      return 0;
  }
}

void RequestFramer::Feed(const uint8_t* data, size_t len) {
  buffer_.append(reinterpret_cast<const char*>(data), len);
}

std::optional<std::string> RequestFramer::Next() {
  while (buffer_.size() >= kShortest) {
    const size_t fixed = RequestLength(buffer_);
    if (fixed > 0) {
      if (buffer_.size() < fixed) return std::nullopt;
      if (CrcHolds(buffer_, fixed)) {
        std::string frame = buffer_.substr(0, fixed);
        buffer_.erase(0, fixed);
        return frame;
      }
      buffer_.erase(0, 1);
      continue;
    }
    const size_t limit = std::min(buffer_.size(), standin::rtu::kMaxFrameSize);
    for (size_t len = kShortest; len <= limit; ++len) {
      if (CrcHolds(buffer_, len)) {
        std::string frame = buffer_.substr(0, len);
        buffer_.erase(0, len);
        return frame;
      }
    }
    if (buffer_.size() < standin::rtu::kMaxFrameSize) return std::nullopt;
    buffer_.erase(0, 1);
  }
  return std::nullopt;
}

void RequestFramer::Silence() {
  if (!buffer_.empty()) buffer_.erase(0, 1);
}

}  // namespace sensor_sim
