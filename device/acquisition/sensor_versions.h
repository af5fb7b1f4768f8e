// The sensor protocol versions: which request each poll sends and how the
// answer's registers become a temperature and a humidity. The poll and the
// decoder both read this one table.
#pragma once

#include <cstddef>
#include <cstdint>
#include <iterator>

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

namespace versions_detail {

// The table itself; read it through SensorVersionOf.
inline constexpr Request kHolding = Request::kHolding;
inline constexpr Request kInput = Request::kInput;
inline constexpr ReadRequest kNoRequest{Request::kNone, 0, 0};

inline constexpr Scale kCelsius100Less40{Encoding::kUnsigned, 100.0f, 40.0f};
inline constexpr Scale kUnsigned100{Encoding::kUnsigned, 100.0f, 0.0f};
inline constexpr Scale kUnsigned10{Encoding::kUnsigned, 10.0f, 0.0f};
inline constexpr Scale kSigned10{Encoding::kSigned, 10.0f, 0.0f};
inline constexpr Scale kSigned100{Encoding::kSigned, 100.0f, 0.0f};
inline constexpr Scale kSignMagnitude10{Encoding::kSignMagnitude, 10.0f, 0.0f};
inline constexpr Scale kFloatHighFirst{Encoding::kFloatHighWordFirst, 1.0f,
                                       0.0f};
inline constexpr Scale kFloatLowFirst{Encoding::kFloatLowWordFirst, 1.0f, 0.0f};

// clang-format off
inline constexpr SensorVersion kVersions[] = {
  {.version = 1, .request = {kHolding, 1, 2},
   .temperature = {kCelsius100Less40, 0}, .humidity = {kUnsigned100, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 2, .request = {kHolding, 0, 2},
   .temperature = {kSigned10, 1}, .humidity = {kUnsigned10, 0},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 3, .request = {kHolding, 0, 2},
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 4, .request = {kInput, 0, 2},
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 5, .request = {kHolding, 1, 1},
   .temperature = {kCelsius100Less40, 0}, .humidity = {kUnsigned100, 0},
   .adjust_applies = true, .spike_filter = false, .second_request = {kHolding, 2, 1}, .text_lines = false},
  {.version = 6, .request = {kInput, 0, 2},
   .temperature = {kSigned10, 1}, .humidity = {kUnsigned10, 0},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 7, .request = {kHolding, 0, 2},
   .temperature = {kSigned100, 0}, .humidity = {kUnsigned100, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 8, .request = {kInput, 0, 2},
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = true},
  {.version = 9, .request = {kHolding, 2, 2},
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 10, .request = {kHolding, 0, 2},
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
  {.version = 11, .request = {kHolding, 600, 6},
   .temperature = {kFloatHighFirst, 1}, .humidity = {kFloatHighFirst, 3},
   .adjust_applies = false, .spike_filter = false, .second_request = kNoRequest, .text_lines = false},
  {.version = 12, .request = {kHolding, 600, 4},
   .temperature = {kFloatLowFirst, 0}, .humidity = {kFloatLowFirst, 2},
   .adjust_applies = false, .spike_filter = false, .second_request = kNoRequest, .text_lines = false},
  {.version = 13, .request = {kHolding, 0x0300, 2},
   .temperature = {kSigned10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false},
};
// An unlisted version sends nothing and decodes like the sign-magnitude
// sensors, should an answer reach it all the same.
inline constexpr SensorVersion kUnlisted = {
   .version = 0, .request = kNoRequest,
   .temperature = {kSignMagnitude10, 0}, .humidity = {kUnsigned10, 1},
   .adjust_applies = true, .spike_filter = true, .second_request = kNoRequest, .text_lines = false};
// clang-format on

}  // namespace versions_detail

// The row of `version`. An unlisted version sends no request and decodes
// like the sign-magnitude sensors, should an answer reach it all the same.
inline const SensorVersion& SensorVersionOf(int version) {
  for (const SensorVersion& row : versions_detail::kVersions) {
    if (row.version == version) return row;
  }
  return versions_detail::kUnlisted;
}

namespace versions_detail {

constexpr bool ListedWithoutGap() {
  for (size_t i = 1; i < std::size(kVersions); ++i) {
    if (kVersions[i].version != kVersions[i - 1].version + 1) return false;
  }
  return true;
}
static_assert(ListedWithoutGap(), "the versions are listed in order, no gap");

}  // namespace versions_detail

// The first and the last listed version; every one between is listed too.
inline constexpr int kFirstVersion = versions_detail::kVersions[0].version;
inline constexpr int kLastVersion =
    std::end(versions_detail::kVersions)[-1].version;

// The value that `rule` reads from an answer's registers, in single
// precision one operation at a time.
float DecodeValue(const ValueRule& rule, const uint16_t* registers);

// How many registers an answer must hold for `rule` to read its value.
unsigned int RegistersNeeded(const ValueRule& rule);

}  // namespace acquisition
