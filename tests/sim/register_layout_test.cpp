// The emulated sensor keeps its own register layout, written apart from the
// plug-in's version table so that it can catch a decoding fault; here the
// two are held to the same addresses: every value the emulator serves lies
// in the answer to the request the plug-in sends, at the register the
// plug-in decodes it from.
#include <gtest/gtest.h>

#include <modbus/modbus.h>

#include "device/acquisition/sensor_versions.h"
#include "tools/sensor-sim/register_layout.h"

namespace {

using acquisition::Request;

// Past the highest version either side knows.
constexpr int kVersionsTried = 256;

int FunctionOf(Request kind) {
  switch (kind) {
    case Request::kHolding:
      return MODBUS_FC_READ_HOLDING_REGISTERS;
    case Request::kInput:
      return MODBUS_FC_READ_INPUT_REGISTERS;
    case Request::kNone:
      break;
  }
  return 0;
}

// Registers a value takes: two for an IEEE single, one otherwise.
int WidthOf(sensor_sim::Encoding encoding) {
  return encoding == sensor_sim::Encoding::kFloatHighFirst ||
                 encoding == sensor_sim::Encoding::kFloatLowFirst
             ? 2
             : 1;
}

int WidthOf(acquisition::Encoding encoding) {
  return encoding == acquisition::Encoding::kFloatHighWordFirst ||
                 encoding == acquisition::Encoding::kFloatLowWordFirst
             ? 2
             : 1;
}

// The plug-in reads versions that answer in registers; an unlisted version
// sends nothing and version 8 prints text lines.
bool ReadsRegisters(int version) {
  const acquisition::SensorVersion& row = acquisition::SensorVersionOf(version);
  return row.version == version && row.request.kind != Request::kNone &&
         !row.text_lines;
}

void ExpectAnsweredBy(const acquisition::ReadRequest& request,
                      const acquisition::ValueRule& rule,
                      const sensor_sim::Field& field) {
  EXPECT_EQ(WidthOf(field.encoding), WidthOf(rule.scale.encoding));
  EXPECT_EQ(field.address, request.start + rule.index);
  EXPECT_LE(rule.index + WidthOf(rule.scale.encoding), request.count)
      << "the answer ends before the value";
}

TEST(EmulatorRegisterLayout, EmulatesExactlyTheRegisterVersions) {
  for (int version = -1; version <= kVersionsTried; ++version) {
    EXPECT_EQ(sensor_sim::LayoutOf(version) != nullptr, ReadsRegisters(version))
        << "version " << version;
  }
}

TEST(EmulatorRegisterLayout, ValuesLieWhereThePlugInReadsThem) {
  for (int version = 0; version <= kVersionsTried; ++version) {
    if (!ReadsRegisters(version)) continue;
    SCOPED_TRACE("version " + std::to_string(version));
    const sensor_sim::RegisterLayout* layout = sensor_sim::LayoutOf(version);
    ASSERT_NE(layout, nullptr);
    const acquisition::SensorVersion& row =
        acquisition::SensorVersionOf(version);
    EXPECT_EQ(int{layout->function}, FunctionOf(row.request.kind));
    // The emulator takes a new reading when the round's first request comes.
    EXPECT_EQ(layout->round_start, row.request.start);
    {
      SCOPED_TRACE("temperature");
      ExpectAnsweredBy(row.request, row.temperature, layout->temperature);
    }
    const bool two_step = row.second_request.kind != Request::kNone;
    SCOPED_TRACE("humidity");
    ExpectAnsweredBy(two_step ? row.second_request : row.request, row.humidity,
                     layout->humidity);
    if (two_step) {
      // From the same table, and not taken for the start of a new round,
      // which would pair the humidity with the next temperature.
      EXPECT_EQ(int{layout->function}, FunctionOf(row.second_request.kind));
      EXPECT_NE(row.second_request.start, layout->round_start);
    }
  }
}

}  // namespace
