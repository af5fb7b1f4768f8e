// A line whose other end stops reading (a bridge that hangs with its
// pseudo-terminal open, a serial server that stops taking bytes) holds up
// its own line only: its requests wait in its queue, never in the run
// loop, so every other line keeps its rounds; the stuck line fails once it
// has taken nothing for its patience, and is reopened.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <regex>
#include <string>
#include <thread>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;
using ::testing::Not;

// A pseudo-terminal nobody reads, kept full: whatever room the bench's
// opening of it makes (its flush) is taken again at once, so that none of
// the bench's requests finds room however fast or slowly it polls.
class StuckPty {
 public:
  StuckPty() {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(master_, 0);
    EXPECT_EQ(::grantpt(master_), 0);
    EXPECT_EQ(::unlockpt(master_), 0);
    path_ = ::ptsname(master_);
    filler_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    EXPECT_GE(filler_, 0);
    termios raw{};
    ::tcgetattr(filler_, &raw);
    ::cfmakeraw(&raw);
    ::tcsetattr(filler_, TCSANOW, &raw);
    thread_ = std::thread([this] { Fill(); });
  }
  ~StuckPty() {
    stop_ = true;
    thread_.join();
    ::close(filler_);
    ::close(master_);
  }
  StuckPty(const StuckPty&) = delete;
  StuckPty& operator=(const StuckPty&) = delete;
  const std::string& path() const { return path_; }

 private:
  void Fill() {
    const std::string junk(64, 'z');
    while (!stop_) {
      if (::write(filler_, junk.data(), junk.size()) > 0) continue;
      pollfd room{filler_, POLLOUT, 0};
      ::poll(&room, 1, 20);
    }
  }

  int master_ = -1;
  int filler_ = -1;
  std::string path_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Before, each request to the stuck line waited up to 1 s for room on the
// run loop's thread: the healthy line beside it lost a round each time (a
// 1 s gap, its answer read after its timeout as a late frame).
TEST(StuckLineOverPty, AHealthyLineBesideALineThatStopsReadingMissesNoRound) {
  const StuckPty stuck;
  const std::string config = TempFile("stuck_line.json", R"({"devices": [
    {"data_id": 1, "port": "emulated",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"timeout_ms": 300}}},
    {"data_id": 2, "port": ")" + stuck.path() + R"(",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"timeout_ms": 200}}}]})");
  const Outcome outcome =
      Bench("run " + config + " --rounds 24 --interval 0.5");
  EXPECT_EQ(SummaryCount(outcome.output, 1, "rounds"), 24) << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, 1, "readings"), 24) << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, 1, "timeouts"), 0) << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, 1, "late frames"), 0)
      << outcome.output;
  EXPECT_THAT(outcome.output, Not(HasSubstr("dev 1  round")))
      << "a round of the healthy line slipped";
  // The stuck line failed as one that took nothing, and came back.
  EXPECT_THAT(outcome.output,
              HasSubstr("port " + stuck.path() + " failed: write to " +
                        stuck.path() + ": Connection timed out; reopening in"));
  EXPECT_THAT(outcome.output, HasSubstr("port " + stuck.path() + " reopened"));
  EXPECT_GE(SummaryCount(outcome.output, 2, "port down"), 1) << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, 2, "rounds"), 24) << outcome.output;
}

}  // namespace
