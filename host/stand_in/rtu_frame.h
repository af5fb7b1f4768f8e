// Modbus-RTU framing: the CRC-16 that closes every frame and the read
// requests the stand-in host sends.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace standin::rtu {

using Bytes = std::vector<uint8_t>;

// Function codes of the two reads a device asks for, and the bit an
// exception response sets in the function code.
constexpr uint8_t kReadHoldingRegisters = 0x03;
constexpr uint8_t kReadInputRegisters = 0x04;
constexpr uint8_t kExceptionBit = 0x80;
// The most registers one read may ask for, and the longest frame on the line.
constexpr unsigned int kMaxReadCount = 125;
constexpr size_t kMaxFrameSize = 256;

// CRC-16/Modbus (polynomial 0xA001 reflected, initial value 0xFFFF).
uint16_t Crc16(const uint8_t* data, size_t len);

// Appends the CRC of `frame`, low byte first as the line carries it.
void AppendCrc(Bytes& frame);

// True when the last two bytes of the `len` bytes are the CRC of the rest.
bool CrcMatches(const uint8_t* frame, size_t len);

// A read request: slave, function, start and count big-endian, CRC.
Bytes ReadRequest(uint8_t slave, uint8_t function, uint16_t start,
                  uint16_t count);

// Length of a normal read answer carrying `count` registers, and of an
// exception response.
constexpr size_t AnswerLength(unsigned int count) { return 5 + 2 * count; }
constexpr size_t kExceptionLength = 5;

// The name of a Modbus exception code ("illegal data address"), or
// "unknown exception".
const char* ExceptionName(uint8_t code);

}  // namespace standin::rtu
