/*
 * Converts between a Reading and the register table of a sensor version. LayoutOf finds the
 * version's row in one constant table; Encode and Decode then pass its two fields to Put and Get,
 * which mirror each other encoding by encoding. A change to one of that pair needs the same change
 * in the other. The range of versions is worked out from the same rows at compile time, where a
 * gap stops the build.
 */
#include "tools/sensor-sim/register_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include <modbus/modbus.h>

namespace sensor_sim {

namespace {

constexpr uint8_t kHolding = MODBUS_FC_READ_HOLDING_REGISTERS;
constexpr uint8_t kInput = MODBUS_FC_READ_INPUT_REGISTERS;
using E = Encoding;

// Columns follow RegisterLayout: version, function, round_start, temperature, humidity,
// register_count. Addresses are absolute, not offsets from round_start: version 11 holds 600 to
// 605, with its temperature in 601 and 602.
constexpr RegisterLayout kLayouts[] = {
    {1, kHolding, 1, {1, E::kUnsigned100Minus40}, {2, E::kUnsigned100}, 2},
    {2, kHolding, 0, {1, E::kSigned10}, {0, E::kUnsigned10}, 2},
    {3, kHolding, 0, {0, E::kSignMagnitude10}, {1, E::kUnsigned10}, 2},
    {4, kInput, 0, {0, E::kSignMagnitude10}, {1, E::kUnsigned10}, 2},
    {5, kHolding, 1, {1, E::kUnsigned100Minus40}, {2, E::kUnsigned100}, 2},
    {6, kInput, 0, {1, E::kSigned10}, {0, E::kUnsigned10}, 2},
    {7, kHolding, 0, {0, E::kSigned100}, {1, E::kUnsigned100}, 2},
    {9, kHolding, 2, {2, E::kSignMagnitude10}, {3, E::kUnsigned10}, 2},
    {10, kHolding, 0, {0, E::kSignMagnitude10}, {1, E::kUnsigned10}, 2},
    {11,
     kHolding,
     600,
     {601, E::kFloatHighFirst},
     {603, E::kFloatHighFirst},
     6},
    {12, kHolding, 600, {600, E::kFloatLowFirst}, {602, E::kFloatLowFirst}, 4},
    {13, kHolding, 768, {768, E::kSigned10}, {769, E::kUnsigned10}, 2},
};

// Going through a signed integer keeps the two's complement bits of a negative value: -5.3 at
// scale 10 is -53, stored as 0xFFCB. Converting a negative double straight to uint16_t would be
// undefined.
uint16_t Scaled(double value, double scale) {
  return static_cast<uint16_t>(
      static_cast<int32_t>(std::lround(value * scale)) & 0xFFFF);
}

// Writes one register, or two for the float encodings. With the offset of 40, 23.5 becomes 63.5 *
// 100 = 6350, which Get turns back into 23.5.
void Put(const Field& field, double value, uint16_t* table) {
  uint16_t* at = table + field.address;
  switch (field.encoding) {
    case E::kUnsigned100Minus40:
      *at = Scaled(value + 40, 100);
      return;
    case E::kUnsigned100:
    case E::kSigned100:
      *at = Scaled(value, 100);
      return;
    case E::kUnsigned10:
    case E::kSigned10:
      *at = Scaled(value, 10);
      return;
    case E::kSignMagnitude10: {
      // The sign is taken off before scaling and bit 15 kept clear for it: -5.3 gives 53, then
      // 0x8035.
      const uint16_t magnitude = Scaled(std::fabs(value), 10) & 0x7FFF;
      *at = value < 0 ? static_cast<uint16_t>(magnitude | 0x8000) : magnitude;
      return;
    }
    case E::kFloatHighFirst:
    case E::kFloatLowFirst: {
      const float single = static_cast<float>(value);
      uint32_t bits = 0;
      std::memcpy(&bits, &single, sizeof bits);
      const bool high_first = field.encoding == E::kFloatHighFirst;
      // 23.5 is 0x41BC0000 as a single, so high word first stores 0x41BC, then 0x0000.
      at[high_first ? 0 : 1] = static_cast<uint16_t>(bits >> 16);
      at[high_first ? 1 : 0] = static_cast<uint16_t>(bits & 0xFFFF);
      return;
    }
  }
}

double Get(const Field& field, const uint16_t* table) {
  const uint16_t* at = table + field.address;
  switch (field.encoding) {
    case E::kUnsigned100Minus40:
      return *at / 100.0 - 40;
    case E::kUnsigned100:
      return *at / 100.0;
    case E::kSigned100:
      // The cast brings the sign back; without it a stored -1 would read as 65535.
      return static_cast<int16_t>(*at) / 100.0;
    case E::kUnsigned10:
      return *at / 10.0;
    case E::kSigned10:
      return static_cast<int16_t>(*at) / 10.0;
    case E::kSignMagnitude10: {
      const double magnitude = (*at & 0x7FFF) / 10.0;
      return (*at & 0x8000) != 0 ? -magnitude : magnitude;
    }
    case E::kFloatHighFirst:
    case E::kFloatLowFirst: {
      const bool high_first = field.encoding == E::kFloatHighFirst;
      // Widened before the shift, since a uint16_t would be promoted to int and its top bit
      // shifted into the sign.
      const uint32_t bits = static_cast<uint32_t>(at[high_first ? 0 : 1])
                                << 16 |
                            at[high_first ? 1 : 0];
      float single = 0;
      std::memcpy(&single, &bits, sizeof single);
      return single;
    }
  }
  return 0;
}

}  // namespace

// The registers carry no spike mark, so the flag comes back false even for a reading that had one.
Reading Decode(const RegisterLayout& layout, const uint16_t* table) {
  return {Get(layout.temperature, table), Get(layout.humidity, table), false};
}

namespace {

constexpr bool Emulated(int version) {
  if (version == kTextVersion) return true;
  for (const RegisterLayout& layout : kLayouts) {
    if (layout.version == version) return true;
  }
  return false;
}

// Starts from the text version, which has no row, and widens over the rows to 1 through 13.
constexpr VersionSpan kEmulated = [] {
  VersionSpan span{kTextVersion, kTextVersion};
  for (const RegisterLayout& layout : kLayouts) {
    span.first = std::min(span.first, layout.version);
    span.last = std::max(span.last, layout.version);
  }
  return span;
}();

constexpr bool EmulatedWithoutGap() {
  for (int version = kEmulated.first; version <= kEmulated.last; ++version) {
    if (!Emulated(version)) return false;
  }
  return true;
}
static_assert(EmulatedWithoutGap(), "every version in the span is emulated");

}  // namespace

VersionSpan EmulatedVersions() { return kEmulated; }

// The pointer is into the constant table, so it stays valid for the whole run and is not to be
// freed.
const RegisterLayout* LayoutOf(int version) {
  for (const RegisterLayout& layout : kLayouts) {
    if (layout.version == version) return &layout;
  }
  return nullptr;
}

// The table is indexed by absolute address, so it must reach the layout's last field, 769 for
// version 13. Registers outside the two fields keep what they held.
void Encode(const RegisterLayout& layout, const Reading& reading,
            uint16_t* table) {
  Put(layout.temperature, reading.temperature, table);
  Put(layout.humidity, reading.humidity, table);
}

}  // namespace sensor_sim
