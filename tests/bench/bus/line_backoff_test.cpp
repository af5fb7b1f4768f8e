// A line that cannot be opened is retried with back-off: 1 s after the
// first failure, the wait doubling with each failed attempt up to 30 s, each
// attempt made at its time and not before. The times are the test's own:
// the line owner decides by the `now` it is handed.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tools/sensor-bench/line/line_owner.h"

namespace {

using bench::LineOwner;
using Clock = LineOwner::Clock;
using std::chrono::seconds;

// The waits the owner announced, in their order; whether it ever came up.
class Waits : public LineOwner::Listener {
 public:
  std::vector<Clock::duration> waits;
  bool first_failure_told = false;
  bool refused = false;

  void LineUp(bool /*first*/, Clock::time_point /*now*/) override {
    ADD_FAILURE() << "a port that is not there came up";
  }
  void LineReadable(Clock::time_point /*now*/) override {}
  void LineFailed(const std::string& /*why*/, bool opened_before,
                  Clock::duration retry_in,
                  Clock::time_point /*now*/) override {
    EXPECT_FALSE(opened_before);
    first_failure_told = true;
    waits.push_back(retry_in);
  }
  void ReopenFailed(const std::string& /*why*/, Clock::duration retry_in,
                    Clock::time_point /*now*/) override {
    waits.push_back(retry_in);
  }
  void LineRefused(const std::string& /*why*/,
                   Clock::time_point /*now*/) override {
    refused = true;
  }
  void LineHandled(Clock::time_point /*now*/) override {}
};

TEST(LineBackoff, WaitsDoubleFromOneSecondUpToThirty) {
  Waits told;
  // No loop: the owner is driven by its timer alone.
  LineOwner owner(::testing::TempDir() + "no_adapter_here", {}, 1, nullptr,
                  told);
  Clock::time_point now{};  // any time will do: the owner keeps no clock
  owner.Open(now);
  ASSERT_TRUE(told.first_failure_told);
  ASSERT_FALSE(told.refused);

  for (int attempt = 0; attempt < 6; ++attempt) {
    ASSERT_EQ(told.waits.size(), static_cast<size_t>(attempt) + 1);
    const Clock::time_point due = now + told.waits.back();
    ASSERT_EQ(owner.Deadline(), due);
    // Not a microsecond early.
    owner.OnTimer(due - std::chrono::microseconds(1));
    ASSERT_EQ(told.waits.size(), static_cast<size_t>(attempt) + 1);
    now = due;
    owner.OnTimer(now);
  }
  EXPECT_THAT(told.waits, ::testing::ElementsAre(
                              seconds(1), seconds(2), seconds(4), seconds(8),
                              seconds(16), seconds(30), seconds(30)));
  EXPECT_EQ(owner.Deadline(), now + seconds(30));
  // One outage, however many attempts it took.
  EXPECT_EQ(owner.failures(), 1u);
  EXPECT_FALSE(owner.up());
}

}  // namespace
