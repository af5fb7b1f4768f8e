// Restoring a reading from the host's cache.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <limits>
#include <vector>

#include "tests/support/device_probe.h"

namespace {

GeneralTempHumid_Data_t CachedRecord() {
  GeneralTempHumid_Data_t record{};
  record.data_id = 9001;
  record.temperature = -12.5f;
  record.humidity = 0.0f;  // zero bytes inside the buffer
  record.update_time = {2001, 2, 3, 4, 5, 6};
  return record;
}

struct CacheTest : ::testing::Test {
  DeviceProbe device;
  std::string out;

  void SetUp() override {
    device.b_mode_ = 4;
    device.data_.data_id = 7;
  }
  bool Load(const std::string& bytes) {
    device.diagnostics.Take();
    const bool ok = device.LoadFromCache(
        reinterpret_cast<const unsigned char*>(bytes.data()),
        static_cast<int>(bytes.size()));
    out = device.diagnostics.Take();
    return ok;
  }
};

TEST_F(CacheTest, WrongLengthsAreRefusedAndChangeNothing) {
  const std::string bytes = probe::BytesOf(CachedRecord());
  for (const std::string& wrong :
       {bytes.substr(0, 18), bytes + '\x01', std::string()}) {
    EXPECT_FALSE(Load(wrong)) << wrong.size();
  }
  EXPECT_FALSE(device.LoadFromCache(nullptr, 19));
  EXPECT_TRUE(device.host().calls.empty()) << "no round ran";
  EXPECT_FALSE(device.data_ready_);
  EXPECT_EQ(+device.data_.data_id, 7u);
  EXPECT_THROW(device.Get_Value(0, "value"), std::out_of_range);
}

TEST_F(CacheTest, RecordOfNineteenBytesRunsAFullRoundWithTheLoadTime) {
  ASSERT_TRUE(Load(probe::BytesOf(CachedRecord())));
  EXPECT_TRUE(device.data_ready_);
  const auto published = probe::Published(device.host());
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(+published[0].data_id, 9001u) << "the cached id replaces the own";
  EXPECT_EQ(+published[0].temperature, -12.5f);
  EXPECT_EQ(+published[0].humidity, 0.0f);
  EXPECT_NE(+published[0].update_time.year, 2001) << "re-stamped at load";
  EXPECT_EQ(device.host().CallsNamed("SaveDeviceHistory").size(), 1u);
}

TEST_F(CacheTest, StringFormTakesEmbeddedZeroBytes) {
  const std::string bytes = probe::BytesOf(CachedRecord());
  ASSERT_NE(bytes.find('\0'), std::string::npos);
  VDeviceInterface& as_host_sees_it = device;
  EXPECT_TRUE(as_host_sees_it.LoadFromCache(bytes));
  EXPECT_FALSE(as_host_sees_it.LoadFromCache(bytes.substr(0, 18)));
  const auto published = probe::Published(device.host());
  ASSERT_EQ(published.size(), 1u);
  EXPECT_EQ(+published[0].data_id, 9001u);
  EXPECT_EQ(+published[0].temperature, -12.5f);
}

// The string form compares the string's whole length with the record's.
// Narrowed to an int first, as the host's own string form does, a string of
// 2^32 + 19 bytes would pass for a record and its first 19 bytes be loaded.
// Such a string takes 4 GiB, so the comparison is checked on the lengths.
TEST(CacheLength, IsComparedWhole) {
  constexpr std::size_t kRecord = sizeof(GeneralTempHumid_Data_t);
  constexpr std::uint64_t kWrapped[] = {(std::uint64_t{1} << 32) + kRecord,
                                        (std::uint64_t{1} << 33) + kRecord};
  std::vector<std::pair<std::size_t, bool>> cases = {
      {kRecord, true},
      {kRecord - 1, false},
      {kRecord + 1, false},
      {0, false},
      {std::numeric_limits<std::size_t>::max(), false}};
  for (const std::uint64_t wrapped : kWrapped) {
    if (wrapped <= std::numeric_limits<std::size_t>::max()) {
      cases.push_back({static_cast<std::size_t>(wrapped), false});
    }
  }
  for (const auto& [length, is_record] : cases) {
    EXPECT_EQ(GeneralTempHumidBase::IsRecordLength(length), is_record)
        << length << " bytes";
  }
}

}  // namespace
