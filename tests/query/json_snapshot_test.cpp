// The JSON snapshot: what a rebuild writes, when it rebuilds, and that it
// holds the device's lock while it does.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include <boost/date_time/posix_time/posix_time.hpp>

#include "tests/support/device_probe.h"

namespace {

using boost::posix_time::ptime;
using boost::posix_time::seconds;
using boost::posix_time::time_from_string;

// The tests set a device's reading, time and round count by hand, so GenJsonData can be called
// without running a round. It copies data_ into json_data_ only when a round has completed since
// the last build, which is why NextRound has to stand between two calls that should both write.
// The final test goes through RoundDone instead.
struct JsonSnapshotTest : ::testing::Test {
  DeviceProbe device;

  void SetUp() override {
    device.data_.temperature = 23.1f;
    device.data_.humidity = 45.5f;
    device.data_.update_time = PackedTime{2024, 12, 31, 23, 59, 5};
    device.last_update_ = time_from_string("2024-12-31 23:59:05");
    device.rounds_completed_ = 1;  // the round that made this reading
  }

  // Another round has completed, a second later.
  void NextRound() {
    device.last_update_ += seconds(1);
    ++device.rounds_completed_;
  }
};

TEST_F(JsonSnapshotTest, HoldsTheReadingsExactFloatsAndItsTime) {
  device.GenJsonData();
  const Json::Value& snapshot = device.json_data_;
  ASSERT_TRUE(snapshot.isObject());
  EXPECT_EQ(snapshot.size(), 3u);
  EXPECT_EQ(snapshot["温度"].type(), Json::realValue);
  // The float is widened, not rounded to decimal: 23.1f becomes about 23.1000004, hence the cast
  // here and the inequality below.
  EXPECT_EQ(snapshot["温度"].asDouble(), static_cast<double>(23.1f));
  EXPECT_NE(snapshot["温度"].asDouble(), 23.1);
  EXPECT_EQ(snapshot["湿度"].asDouble(), 45.5);
  EXPECT_EQ(snapshot["更新时间"].asString(), "2024-12-31 23:59:5");
  EXPECT_EQ(device.json_time_, device.last_update_);
}

TEST_F(JsonSnapshotTest, TimeTextIsPlainNumbersWithoutLeadingZeros) {
  struct Case {
    PackedTime time;
    const char* text;
  };
  // The last case is no real date: the fields are printed as they stand, without a calendar check.
  const Case cases[] = {
      {{2024, 3, 5, 7, 4, 9}, "2024-3-5 7:4:9"},
      {{1999, 1, 1, 0, 0, 0}, "1999-1-1 0:0:0"},
      {{65535, 255, 200, 99, 65, 61}, "65535-255-200 99:65:61"},
  };
  for (const Case& c : cases) {
    device.data_.update_time = c.time;
    // Without a newer round the text of the previous case would stay.
    NextRound();
    device.GenJsonData();
    EXPECT_EQ(device.json_data_["更新时间"].asString(), c.text);
  }
}

TEST_F(JsonSnapshotTest, RebuildsOnlyForANewerRound) {
  device.GenJsonData();
  device.data_.temperature = 30.0f;
  device.GenJsonData();
  EXPECT_EQ(device.json_data_["温度"].asDouble(), static_cast<double>(23.1f))
      << "no round since: nothing rebuilt";

  NextRound();
  device.GenJsonData();
  EXPECT_EQ(device.json_data_["温度"].asDouble(), 30.0);
}

TEST_F(JsonSnapshotTest, NothingBeforeTheFirstRound) {
  // A default ptime is not_a_date_time, the state before any round.
  device.last_update_ = ptime();
  device.rounds_completed_ = 0;
  device.GenJsonData();
  EXPECT_TRUE(device.json_data_.isNull());
}

TEST_F(JsonSnapshotTest, RebuildTouchesNoOtherMembers) {
  // A key the rebuild doesn't write; with its three own keys the size becomes 4. isMember is
  // needed because a null value would look the same as a missing key.
  device.json_data_["气压"] = Json::nullValue;
  device.json_data_["温度"] = "stale";
  device.GenJsonData();
  EXPECT_EQ(device.json_data_.size(), 4u);
  EXPECT_TRUE(device.json_data_.isMember("气压"));
  EXPECT_EQ(device.json_data_["温度"].asFloat(), 23.1f);
}

TEST_F(JsonSnapshotTest, RebuildWaitsForTheDevicesLock) {
  std::unique_lock<std::mutex> held(device.data_mutex_);
  auto rebuild = std::async(std::launch::async, [&] { device.GenJsonData(); });
  EXPECT_EQ(rebuild.wait_for(std::chrono::milliseconds(50)),
            std::future_status::timeout);
  // Reading without the lock is sound here, as the rebuild is still blocked on the mutex held
  // above.
  EXPECT_TRUE(device.json_data_.isNull());
  // Must come before get(), which would otherwise wait forever for a rebuild that needs this lock.
  held.unlock();
  rebuild.get();
  EXPECT_EQ(device.json_data_["湿度"].asDouble(), 45.5);
}

TEST(JsonSnapshotRounds, OnlyModesOneAndFiveBuildIt) {
  for (int mode : {1, 2, 3, 4, 5}) {
    DeviceProbe device;
    device.b_mode_ = mode;
    device.data_.humidity = 40.0f;
    // No time or count is set by hand, so RoundDone has to record the round before it builds the
    // snapshot.
    device.RoundDone();
    const bool built = mode == 1 || mode == 5;
    EXPECT_EQ(device.json_data_.isObject(), built) << "mode " << mode;
    if (built) {
      EXPECT_EQ(device.json_data_["湿度"].asDouble(), 40.0);
    }
  }
}

}  // namespace
