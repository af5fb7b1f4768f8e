/*
 * Builds read requests and computes, appends and checks the CRC that ends a frame, all through the
 * same bitwise routine.
 */
#include "host/stand_in/rtu_frame.h"

namespace standin::rtu {

uint16_t Crc16(const uint8_t* data, size_t len) {
  uint16_t crc = 0xFFFF;
  for (size_t i = 0; i < len; ++i) {
    crc ^= data[i];
    // Shifts the byte just mixed in out of the low end, applying the polynomial whenever a 1 falls
    // out.
    for (int bit = 0; bit < 8; ++bit) {
      crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001)
                      : static_cast<uint16_t>(crc >> 1);
    }
  }
  return crc;
}

void AppendCrc(Bytes& frame) {
  const uint16_t crc = Crc16(frame.data(), frame.size());
  frame.push_back(static_cast<uint8_t>(crc & 0xFF));
  frame.push_back(static_cast<uint8_t>(crc >> 8));
}

bool CrcMatches(const uint8_t* frame, size_t len) {
  // Also keeps len - 2 from wrapping around for lengths 0 and 1.
  if (len < 3) return false;
  const uint16_t crc = Crc16(frame, len - 2);
  return frame[len - 2] == (crc & 0xFF) && frame[len - 1] == (crc >> 8);
}

const char* ExceptionName(uint8_t code) {
  static const char* const kNames[] = {
      "unknown exception",        "illegal function",
      "illegal data address",     "illegal data value",
      "slave device failure",     "acknowledge",
      "slave device busy",        "negative acknowledge",
      "memory parity error",      "unknown exception",
      "gateway path unavailable", "gateway target device failed to respond",
  };
  // The code is the index, so the filler at 9 keeps 10 and 11 in place; 12 and above fall back to
  // entry 0.
  return code < sizeof kNames / sizeof kNames[0] ? kNames[code] : kNames[0];
}

Bytes ReadRequest(uint8_t slave, uint8_t function, uint16_t start,
                  uint16_t count) {
  // Start 0x0102 goes out as 01 02, high byte first, unlike the CRC.
  Bytes frame{slave,
              function,
              static_cast<uint8_t>(start >> 8),
              static_cast<uint8_t>(start & 0xFF),
              static_cast<uint8_t>(count >> 8),
              static_cast<uint8_t>(count & 0xFF)};
  AppendCrc(frame);
  return frame;
}

}  // namespace standin::rtu
