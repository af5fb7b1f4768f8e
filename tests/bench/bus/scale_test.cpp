// Many emulated sensors in one bench run: a line each, every one served by
// the bench's one emulator thread, so that the run holds more descriptors
// than select() can take (FD_SETSIZE, 1024) and must still poll them all.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>

#include "tests/bench/tool_runner.h"
#include "tools/open_file_limit.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

// Three descriptors a line (the pty's two sides and the bench's end): 400
// lines hold some 1,200.
constexpr int kSensors = 400;
constexpr int kRounds = 2;

TEST(ScaleOverPty, HundredsOfEmulatedSensorsPastFdSetSizeAllAnswerEveryRound) {
  // The bench raises its soft limit to the hard one; a machine whose hard
  // limit is below what the run needs cannot run it at all.
  if (open_file_limit::Raise() < 3 * kSensors + 100) {
    GTEST_SKIP() << "the open-file limit is too low for this run";
  }
  std::string devices;
  for (int i = 1; i <= kSensors; ++i) {
    // Generous timeouts: one thread answers them all, maybe under a
    // sanitizer on a loaded machine.
    devices += std::string(i > 1 ? ",\n" : "") + R"({"data_id": )" +
               std::to_string(i) + R"(, "port": "emulated",
      "settings": {"appSetting": {"version": 1, "b_mode": 4},
                   "link": {"slave": 1, "timeout_ms": 20000}}})";
  }
  const std::string config =
      TempFile("scale.json", R"({"devices": [)" + devices + "]}");
  // Rounds far apart: a start late by a whole interval would slip.
  const Outcome outcome = Bench("run " + config + " --rounds " +
                                std::to_string(kRounds) + " --interval 4");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("; slipped rounds 0, latest start "));
  const std::regex complete(
      "dev [0-9]+: rounds 2, readings 2, timeouts 0, "
      "bad frames 0, late frames 0, exceptions 0\n");
  const auto begin = std::sregex_iterator(outcome.output.begin(),
                                          outcome.output.end(), complete);
  EXPECT_EQ(std::distance(begin, std::sregex_iterator()), kSensors)
      << outcome.output.substr(outcome.output.rfind("summary"));
}

}  // namespace
