#include "tools/sensor-sim/request_framer.h"

#include <algorithm>
#include <array>

#include <modbus/modbus.h>

#include "host/stand_in/rtu_frame.h"

namespace sensor_sim {

namespace {

constexpr size_t kShortest = 4;  // address, function, CRC

// The CRC's byte table, taken from the line's own CRC: one byte x from a
// register of 0 gives T[x], and Crc16 of the one byte x ^ 0xFF (from
// 0xFFFF) gives T[x] ^ 0x00FF.
const std::array<uint16_t, 256>& CrcTable() {
  static const std::array<uint16_t, 256> table = [] {
    std::array<uint16_t, 256> t{};
    for (unsigned int x = 0; x < t.size(); ++x) {
      const uint8_t byte = static_cast<uint8_t>(x ^ 0xFF);
      t[x] = static_cast<uint16_t>(standin::rtu::Crc16(&byte, 1) ^ 0x00FF);
    }
    return t;
  }();
  return table;
}

bool CrcHolds(const std::string& bytes, size_t len) {
  uint16_t crc = kCrcStart;
  for (size_t i = 0; i < len; ++i) {
    crc = CrcStep(crc, static_cast<uint8_t>(bytes[i]));
  }
  return crc == 0;
}

}  // namespace

uint16_t CrcStep(uint16_t crc, uint8_t byte) {
  return static_cast<uint16_t>(CrcTable()[(crc ^ byte) & 0xFF] ^ (crc >> 8));
}

size_t RequestLength(const std::string& head) {
  if (head.size() < 2) return kLengthNotYet;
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
      return head.size() < 7 ? kLengthNotYet
                             : 9 + static_cast<uint8_t>(head[6]);
    case MODBUS_FC_MASK_WRITE_REGISTER:
      return 10;
    case MODBUS_FC_WRITE_AND_READ_REGISTERS:
      return head.size() < 11 ? kLengthNotYet
                              : 13 + static_cast<uint8_t>(head[10]);
    default:
      return kLengthUnfixed;
  }
}

void RequestFramer::Feed(const uint8_t* data, size_t len,
                         Clock::time_point arrived) {
  if (len == 0) return;
  reads_.push_back({dropped_ + buffer_.size(), arrived});
  buffer_.append(reinterpret_cast<const char*>(data), len);
}

void RequestFramer::DropFront(size_t count) {
  buffer_.erase(0, count);
  dropped_ += count;
  scanned_ = 0;
  crc_ = kCrcStart;
  // The reads whose bytes are all gone.
  while (reads_.size() > 1 && reads_[1].from <= dropped_) reads_.pop_front();
  if (buffer_.empty()) reads_.clear();
}

std::string RequestFramer::Take(size_t length) {
  std::string frame = buffer_.substr(0, length);
  arrived_ = reads_.front().at;
  DropFront(length);
  return frame;
}

std::optional<std::string> RequestFramer::Next() {
  while (buffer_.size() >= kShortest) {
    const size_t fixed = RequestLength(buffer_);
    if (fixed == kLengthNotYet) return std::nullopt;
    if (fixed != kLengthUnfixed) {
      if (buffer_.size() < fixed) return std::nullopt;
      if (CrcHolds(buffer_, fixed)) return Take(fixed);
      DropFront(1);
      continue;
    }
    // Shortest first: the CRC runs on from where the last call left it.
    const size_t limit = std::min(buffer_.size(), standin::rtu::kMaxFrameSize);
    while (scanned_ < limit) {
      crc_ = CrcStep(crc_, static_cast<uint8_t>(buffer_[scanned_++]));
      if (scanned_ >= kShortest && crc_ == 0) return Take(scanned_);
    }
    if (buffer_.size() < standin::rtu::kMaxFrameSize) return std::nullopt;
    DropFront(1);
  }
  return std::nullopt;
}

void RequestFramer::Silence() {
  if (!buffer_.empty()) DropFront(1);
}

}  // namespace sensor_sim
