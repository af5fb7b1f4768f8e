// Where each register version of the sensor keeps its temperature and
// humidity, and how it encodes them.
//
// Written from the sensors' side and kept apart from the plug-in's version
// table on purpose: the emulator encodes what a real sensor sends, so a
// fault in the plug-in's decoding shows instead of being copied. A test
// holds the addresses (table, start register, the two-step version's second
// request) to the plug-in's requests.
#pragma once

#include <cstdint>

#include "tools/sensor-sim/profile.h"

namespace sensor_sim {

enum class Encoding {
  kUnsigned100Minus40,  // (value + 40) * 100
  kUnsigned100,         // value * 100
  kUnsigned10,          // value * 10
  kSigned10,            // two's complement, value * 10
  kSigned100,           // two's complement, value * 100
  kSignMagnitude10,     // bit 15 the sign, bits 0-14 |value| * 10
  kFloatHighFirst,      // IEEE single over two registers, high word first
  kFloatLowFirst,       // the same, low word first
};

struct Field {
  uint16_t address;  // first register of the value
  Encoding encoding;
};

struct RegisterLayout {
  int version;
  uint8_t function;      // 0x03 holding or 0x04 input registers
  uint16_t round_start;  // the start register of a round's first request
  Field temperature;
  Field humidity;
  // Registers the sensor holds, from round_start on, in its one table;
  // reads elsewhere are answered with exception 02.
  uint16_t register_count;
};

// The sensor version that prints text lines and has no registers.
inline constexpr int kTextVersion = 8;

// The versions the emulator knows: every one from `first` to `last`, each
// a register layout or the text version.
struct VersionSpan {
  int first;
  int last;
};
VersionSpan EmulatedVersions();

// The layout of a register version, or nullptr (version 8 is text, others
// have no registers).
const RegisterLayout* LayoutOf(int version);

// Reads a reading back from `table` as Encode wrote it (the sensor's own
// values, before any calibration).
Reading Decode(const RegisterLayout& layout, const uint16_t* table);

// Writes `reading` into `table` (registers by address, holding or input as
// the layout says) at the layout's addresses.
void Encode(const RegisterLayout& layout, const Reading& reading,
            uint16_t* table);

}  // namespace sensor_sim
