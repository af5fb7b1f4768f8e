// The sensor protocol versions: which request each poll sends and how the
// answer's registers become a temperature and a humidity. The poll and the
// decoder both read this one table.
#pragma once

#include <cstdint>

namespace acquisition {

// The Modbus read a poll sends.
enum class Request {
  kNone,     // nothing is sent
  kHolding,  // function 0x03, read holding registers
  kInput,    // function 0x04, read input registers
};

struct ReadRequest {
  Request kind;
  int start;  // first register address
  int count;  // number of registers
};

// How a value's register(s) are read.
enum class Encoding {
  kUnsigned,            // 0 to 65535
  kSigned,              // two's complement, -32768 to 32767
  kSignMagnitude,       // bit 15 the sign, bits 0 to 14 the magnitude
  kFloatHighWordFirst,  // IEEE single, bits = [index] * 65536 + [index + 1]
  kFloatLowWordFirst,   // IEEE single, bits = [index + 1] * 65536 + [index]
};

// How a value's register(s) become a number. Integer encodings are scaled
// as raw / divisor - less; float encodings are taken as they are.
struct Scale {
  Encoding encoding;
  float divisor;
  float less;
};

// One value of an answer.
struct ValueRule {
  Scale scale;
  int index;  // of the (first) register in the answer
};

struct SensorVersion {
  int version;
  ReadRequest request;
  ValueRule temperature;
  ValueRule humidity;
  bool adjust_applies;  // the temperature offset is added to the raw value
  bool spike_filter;    // sudden temperature rises are held back
  // A two-step version asks for its humidity with this second request once
  // the temperature answer is in; kNone for single-answer versions.
  ReadRequest second_request;
  // The sensor prints text lines; its answers are not registers.
  bool text_lines;
};

// The request steps of a two-step version, kept in step_.
constexpr int kAwaitingTemperature = 10;
constexpr int kAwaitingHumidity = 11;

// The row of `version`. An unlisted version sends no request and decodes
// like the sign-magnitude sensors, should an answer reach it all the same.
const SensorVersion& SensorVersionOf(int version);

// The value that `rule` reads from an answer's registers, in single
// precision one operation at a time.
float DecodeValue(const ValueRule& rule, const uint16_t* registers);

// How many registers an answer must hold for `rule` to read its value.
unsigned int RegistersNeeded(const ValueRule& rule);

}  // namespace acquisition
