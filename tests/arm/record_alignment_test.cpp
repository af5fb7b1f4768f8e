// The 19-byte record at every alignment. Inside the device it happens to sit
// on a 4-byte boundary, so the rest of the suite never touches its fields at
// an odd address; here consecutive records (at offsets 0, 19, 38 and 57: all
// four residues) are read and written in place and handed to the device. On
// 32-bit ARM a load the compiler believed aligned (VLDR, LDRD, LDM) faults on
// such addresses, under qemu-user as on the controller.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <string>

#include "tests/support/device_probe.h"

namespace {

constexpr int kAlignments = 4;

// The record for slot `i`, as it is encoded on the wire.
GeneralTempHumid_Data_t ExpectedFields(int i) {
  GeneralTempHumid_Data_t record{};
  record.data_id = 0x01020304u + static_cast<uint32_t>(i);
  record.temperature = -12.75f + static_cast<float>(i);
  record.humidity = 99.5f - static_cast<float>(i);
  record.update_time = {static_cast<uint16_t>(2030 + i), 12, 31, 23, 59, 58};
  return record;
}

std::string WireBytes(int i) {
  const GeneralTempHumid_Data_t record = ExpectedFields(i);
  const float temperature = record.temperature;
  const float humidity = record.humidity;
  uint32_t temperature_bits;
  uint32_t humidity_bits;
  std::memcpy(&temperature_bits, &temperature, 4);
  std::memcpy(&humidity_bits, &humidity, 4);
  const uint32_t data_id = record.data_id;
  const uint16_t year = record.update_time.year;
  std::string bytes;
  for (uint32_t word : {data_id, temperature_bits, humidity_bits}) {
    for (int shift = 0; shift < 32; shift += 8) {
      bytes += static_cast<char>((word >> shift) & 0xFF);
    }
  }
  bytes += static_cast<char>(year & 0xFF);
  bytes += static_cast<char>(year >> 8);
  bytes += std::string{12, 31, 23, 59, 58};
  return bytes;
}

std::uintptr_t Residue(const void* address) {
  return reinterpret_cast<std::uintptr_t>(address) % kAlignments;
}

TEST(RecordAlignment, ConsecutiveRecordsAreWrittenAndReadInPlace) {
  GeneralTempHumid_Data_t records[kAlignments];
  static_assert(sizeof records == std::size_t{19} * kAlignments,
                "no padding between");
  for (int i = 0; i < kAlignments; ++i) {
    const GeneralTempHumid_Data_t expected = ExpectedFields(i);
    GeneralTempHumid_Data_t& record = records[i];
    record.data_id = expected.data_id;
    record.temperature = expected.temperature;
    record.humidity = expected.humidity;
    record.update_time = expected.update_time;
  }
  std::uintptr_t residues_seen = 0;
  for (int i = 0; i < kAlignments; ++i) {
    SCOPED_TRACE(i);
    const GeneralTempHumid_Data_t& record = records[i];
    residues_seen |= std::uintptr_t{1} << Residue(&record.temperature);
    EXPECT_EQ(probe::BytesOf(record), WireBytes(i));
    const GeneralTempHumid_Data_t expected = ExpectedFields(i);
    EXPECT_EQ(+record.data_id, +expected.data_id);
    EXPECT_EQ(+record.temperature, +expected.temperature);
    EXPECT_EQ(+record.humidity, +expected.humidity);
    EXPECT_EQ(+record.update_time.year, +expected.update_time.year);
  }
  EXPECT_EQ(residues_seen, 0xFu) << "every alignment of a float field";
}

TEST(RecordAlignment, DeviceTakesCachedRecordsAtEveryAlignment) {
  for (int offset = 0; offset < kAlignments; ++offset) {
    SCOPED_TRACE(offset);
    alignas(8) unsigned char buffer[kAlignments + 19];
    const std::string wire = WireBytes(offset);
    std::copy(wire.begin(), wire.end(), buffer + offset);

    DeviceProbe device;
    device.b_mode_ = 4;  // a mode with no mode-specific passes
    const bool loaded = device.LoadFromCache(buffer + offset, 19);
    ASSERT_TRUE(loaded);

    // The round re-stamps the time; the reading passes through unchanged.
    const auto published = device.host().CallsNamed("SendSP");
    ASSERT_EQ(published.size(), 1u);
    EXPECT_EQ(published[0].bytes.substr(0, 12), wire.substr(0, 12));
    const auto saved = device.host().CallsNamed("SaveDeviceHistory");
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0].bytes, published[0].bytes);
    const GeneralTempHumid_Data_t expected = ExpectedFields(offset);
    EXPECT_EQ(device.Get_Value(0, "value"), +expected.temperature);
    EXPECT_EQ(device.Get_Value(0, "humid"), +expected.humidity);
  }
}

#if defined(__arm__)
// A float load through a pointer the compiler takes for aligned: what field
// accesses would compile to without the record's alignment of 1.
float LoadAsAlignedFloat(const unsigned char* address) {
  float value;
  asm volatile("vldr %0, [%1]" : "=t"(value) : "r"(address) : "memory");
  return value;
}
#endif

// The other record tests only prove something if a misaligned access of the
// kind the compiler emits for an aligned float really faults here.
TEST(RecordAlignmentDeathTest, MisalignedFloatLoadFaultsOnThisTarget) {
#if defined(__arm__)
  alignas(8) unsigned char buffer[8] = {};
  EXPECT_EQ(LoadAsAlignedFloat(buffer + 4), 0.0f);
  EXPECT_EXIT(LoadAsAlignedFloat(buffer + 1), ::testing::KilledBySignal(SIGBUS),
              "");
#else
  GTEST_SKIP() << "only 32-bit ARM faults on a misaligned float load";
#endif
}

}  // namespace
