// The reading record and a fresh device's state.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <optional>

#include "device/record_bytes.h"
#include "tests/device/sensor_defaults.h"
#include "tests/support/device_probe.h"

namespace {

// Pins the reading record's byte layout in both directions, then the state of a device before its
// first round. One test compares a serialised record with a byte table, the next turns such bytes
// back into a record through RecordFromBytes, and the last two question a new DeviceProbe. Each
// test builds its own objects, so their order does not matter.
TEST(Record, SerialisesToNineteenLittleEndianBytes) {
  GeneralTempHumid_Data_t record{};
  record.data_id = 0x04030201u;
  record.temperature = 25.0f;  // 0x41C80000
  record.humidity = -1.5f;     // 0xBFC00000
  record.update_time = {2024, 12, 31, 23, 59, 5};

  const std::string bytes = probe::BytesOf(record);
  const unsigned char expected[19] = {0x01, 0x02, 0x03, 0x04,  // data_id
                                      0x00, 0x00, 0xC8, 0x41,  // temperature
                                      0x00, 0x00, 0xC0, 0xBF,  // humidity
                                      0xE8, 0x07,  // year 2024, low byte first
                                      12,   31,   23,   59,   5};
  // Stops the test on a wrong size, since memcmp below reads 19 bytes whatever the string holds.
  ASSERT_EQ(bytes.size(), 19u);
  EXPECT_EQ(0, std::memcmp(bytes.data(), expected, sizeof expected));
}

TEST(Record, DecodesFromBytesAtAnyAlignment) {
  // Records arrive from the cache and the wire at any alignment.
  const unsigned char bytes[19] = {7,    0,    0,    0,    0x00, 0x00, 0xBC,
                                   0x41, 0x00, 0x00, 0x36, 0x42, 0xE8, 0x07,
                                   3,    5,    7,    4,    9};
  // The aligned start makes offsets 1 to 3 truly misaligned for a four-byte field; the four spare
  // bytes leave room for the last copy, which ends at 3 + 19 = 22 of 23.
  alignas(8) unsigned char buffer[4 + sizeof bytes] = {};
  for (std::size_t offset = 1; offset < 4; ++offset) {
    SCOPED_TRACE(offset);
    std::memcpy(buffer + offset, bytes, sizeof bytes);
    const std::optional<GeneralTempHumid_Data_t> record =
        RecordFromBytes(buffer + offset, sizeof bytes);
    ASSERT_TRUE(record);
    // Unary plus yields a plain value, because EXPECT_EQ takes references and a packed field
    // cannot be bound to one.
    EXPECT_EQ(+record->data_id, 7u);
    EXPECT_EQ(+record->temperature, 23.5f);
    EXPECT_EQ(+record->humidity, 45.5f);
    EXPECT_EQ(+record->update_time.year, 2024);
    EXPECT_EQ(+record->update_time.month, 3);
    EXPECT_EQ(+record->update_time.day, 5);
    EXPECT_EQ(+record->update_time.hour, 7);
    EXPECT_EQ(+record->update_time.minute, 4);
    EXPECT_EQ(+record->update_time.second, 9);
  }
  // Bytes of another length are no record, one byte short or over.
  EXPECT_FALSE(RecordFromBytes(buffer + 1, sizeof bytes - 1));
  // Even the overlong length stays inside the buffer: 1 + 20 = 21 of 23 bytes.
  EXPECT_FALSE(RecordFromBytes(buffer + 1, sizeof bytes + 1));
}

TEST(FreshDevice, HoldsItsDefaults) {
  DeviceProbe device;
  const std::string zeros(19, '\0');
  EXPECT_EQ(probe::BytesOf(device.data_), zeros);
  ExpectSensorDefaults(device);
  EXPECT_EQ(device.spike_count_, 0);
  EXPECT_FALSE(device.data_ready_);
  EXPECT_TRUE(device.json_data_.isNull());
  EXPECT_TRUE(device.json_time_.is_not_a_date_time());
  EXPECT_TRUE(device.ai_rule_map_.empty());
  EXPECT_TRUE(device.alarm_id_map_.empty());
  EXPECT_TRUE(device.signal_name_map_.empty());
  EXPECT_TRUE(device.up_threshold_map_.empty());
  EXPECT_TRUE(device.up2_threshold_map_.empty());
  EXPECT_TRUE(device.low_threshold_map_.empty());
  EXPECT_TRUE(device.low2_threshold_map_.empty());
  EXPECT_EQ(device.DeviceType(), "general_temp_humid");
  EXPECT_EQ(device.baud_rate_, 9600);
}

TEST(FreshDevice, RefusesValueQueriesUntilItsFirstRound) {
  DeviceProbe device;
  for (const char* name : {"value", "humid", "911143000001", "nonsense"}) {
    // Caught by hand because the message is checked as well as the type; all four names must give
    // the same text, "nonsense" included, so readiness decides before the name does.
    try {
      device.Get_Value(0, name);
      ADD_FAILURE() << name << " was answered";
    } catch (const std::out_of_range& e) {
      EXPECT_STREQ(e.what(), "数据未就绪") << name;
    }
  }
}

}  // namespace
