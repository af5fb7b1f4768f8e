// The figures of a run's summary are ones the run can have: a line's wire
// time only where its bytes took a real line's time, a share of a core only
// for a run that took time, and rounds said to slip only with a start that
// late.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/bench/tool_runner.h"
#include "tools/sensor-bench/run/run_summary.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;
using ::testing::Not;

// `count` devices on one emulated line; `paced` makes it take a real
// line's time at 9600 baud.
std::string LineOf(const std::string& name, int count, bool paced) {
  std::string devices;
  for (int i = 1; i <= count; ++i) {
    devices += std::string(i > 1 ? ",\n" : "") + R"({"data_id": )" +
               std::to_string(i) + R"(, "port": "emulated:room",
      "settings": {"appSetting": {"version": 1, "b_mode": 4},
                   "link": {"slave": )" +
               std::to_string(i) + R"(, "timeout_ms": 20000}})" +
               (paced ? R"(, "emulator": {"paced": true}})" : "}");
  }
  return TempFile(name, R"({"devices": [)" + devices + "]}");
}

TEST(SummaryFigures, AnEmulatedLineThatIsNotPacedHasNoWireTime) {
  const Outcome outcome = Bench("run " + LineOf("unpaced.json", 12, false) +
                                " --rounds 3 --interval 0");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  // Its bytes passed at once: a wire time at the baud rate would be a
  // line the run never waited for, and the list of its devices is short.
  EXPECT_THAT(outcome.output,
              HasSubstr("bus emulated:room: devices 1, 2, 3, 4, 5, 6, 7, 8, "
                        "9, 10 and 2 more; transactions 36, no wire time "
                        "(emulated, not paced), timeouts 0.000 s, port "
                        "failures 0\n"));
  EXPECT_THAT(outcome.output, Not(HasSubstr("wire time 0")));
}

// "slipped rounds N, latest start X ms after its time": a round slips when
// it starts an interval late or more, so N > 0 exactly when X is an
// interval or more. A line's first round goes out when it opens, its
// devices in turn: with one round only, none is judged.
TEST(SummaryFigures, SlippedRoundsAndTheLatestStartAgree) {
  const std::regex said(
      "slipped rounds ([0-9]+), latest start ([0-9.]+) ms after its time");
  const struct {
    int rounds;
    const char* interval_s;
    double interval_ms;
  } kRuns[] = {{1, "0.01", 10.0}, {3, "0.01", 10.0}, {3, "2", 2000.0}};
  const std::string config = LineOf("slipping.json", 4, true);
  for (const auto& run : kRuns) {
    const Outcome outcome =
        Bench("run " + config + " --rounds " + std::to_string(run.rounds) +
              " --interval " + run.interval_s);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
    std::smatch found;
    ASSERT_TRUE(std::regex_search(outcome.output, found, said))
        << outcome.output;
    const bool slipped = std::stoull(found[1]) > 0;
    EXPECT_EQ(slipped, std::stod(found[2]) >= run.interval_ms)
        << found[0] << " at an interval of " << run.interval_s << " s";
    if (run.rounds == 1) {
      EXPECT_FALSE(slipped) << found[0];
    }
  }
}

// A line's busy share is its wire time and its waits for answers that never
// came over its polling time. A capture's replay gives the figures on the
// capture's times: one sensor at 9600 8N1 polled twice a second apart, its
// second request unanswered.
TEST(SummaryFigures, TheBusyShareCountsTheWaitsForAnswersThatNeverCame) {
  const std::string config =
      TempFile("busy_share.json", R"({"devices": [{"data_id": 4,
      "port": "/dev/ttyUSB0",
      "settings": {"appSetting": {"version": 1, "b_mode": 4},
                   "link": {"slave": 1, "timeout_ms": 500}}}]})");
  const std::string capture = TempFile("busy_share.jsonl", R"(
{"capture":"sensor-bench","format":4,"interval":1000000}
{"dev":4,"poll":true,"t":0}
{"dev":4,"port":"/dev/ttyUSB0","t":0,"tx":"01 03 00 01 00 02 95 CB"}
{"dev":4,"port":"/dev/ttyUSB0","rx":"01 03 04 19 64 11 C6 30 B2","t":9630}
{"dev":4,"poll":true,"t":1000000}
{"dev":4,"port":"/dev/ttyUSB0","t":1000000,"tx":"01 03 00 01 00 02 95 CB"}
{"dev":4,"expire":true,"t":1500001}
)");
  const std::string trace = ::testing::TempDir() + "busy_share.trace";
  const Outcome outcome =
      Bench("replay " + config + " --capture " + capture + " --trace " + trace);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const Json::Value* summary = nullptr;
  const std::vector<Json::Value> lines = TraceOf(trace);
  for (const Json::Value& line : lines) {
    if (line.get("event", "") == "line summary") summary = &line;
  }
  ASSERT_NE(summary, nullptr) << outcome.output;
  const Json::Value& fields = *summary;
  // 25 bytes of 10 bits, 26.041 ms, and two transactions' silences of
  // 3.5 characters after each frame, 2 x 7.290 ms.
  EXPECT_DOUBLE_EQ(fields["wire_ms"].asDouble(), 40.621) << fields;
  EXPECT_DOUBLE_EQ(fields["timeouts_ms"].asDouble(), 500.001) << fields;
  // (40.621 + 500.001) ms over 2 rounds of 1 s.
  EXPECT_DOUBLE_EQ(fields["busy_share"].asDouble(), 0.270311) << fields;
}

TEST(SummaryFigures, AShareOfACoreOnlyForARunThatTookTime) {
  struct Case {
    double wall_s;
    double cpu_s;
    std::string said;
  };
  const Case kCases[] = {
      {0.0, 0.0, ""},
      {0.0004, 0.0004, ""},  // "run: 0.000 s" is no base for a share
      {0.099, 0.05, ""},
      {0.1, 0.05, " (50.0 % of a core)"},
      {19.0, 1.96, " (10.3 % of a core)"},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(bench::CoreShareText(c.wall_s, c.cpu_s), c.said) << c.wall_s;
  }
}

}  // namespace
