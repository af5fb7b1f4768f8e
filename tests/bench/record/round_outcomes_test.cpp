// A device's rounds by how they ended, over a line that goes away: read,
// unanswered, garbled and refused with an exception while its sensor is
// there, not sent once the line is gone. Every round of the run is counted
// once, and the replay of the run's capture gives its trace again.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

TEST(RoundOutcomesOverPty, EveryRoundOfALineThatGoesAwayIsCountedOnce) {
  const std::string sensors = TempFile("outcomes_bus.json", R"({"sensors": [
    {"slave": 1, "version": 1, "profile": {"garble_every": 3,
      "busy_every": 4, "drop_every": 5}},
    {"slave": 2, "version": 1}]})");
  const std::string link = ::testing::TempDir() + "outcomes_tty";
  Child sim({SENSOR_SIM_PATH, "--bus", sensors});
  PointLink(link, SimPath(sim));
  const std::string config = TempFile("outcomes.json", R"({"devices": [
    {"data_id": 1, "port": ")" + link + R"(",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 1, "timeout_ms": 300}}},
    {"data_id": 2, "port": ")" + link + R"(",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 2, "timeout_ms": 300}}}]})");
  // Long enough that the line is gone well before its last round.
  constexpr int kRounds = 60;
  const std::string dir = ::testing::TempDir();
  const std::string trace = dir + "outcomes.trace";
  const std::string capture = dir + "outcomes.capture";
  Child bench({SENSOR_BENCH_PATH, "run", config, "--rounds",
               std::to_string(kRounds), "--interval", "0.1", "--trace", trace,
               "--capture", capture});
  // A garbled answer runs into the timeout too: a dropped request is a
  // timeout more than there are bad frames.
  const auto count = [](const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + 1)) {
      ++n;
    }
    return n;
  };
  std::string seen;
  while (count(seen, "dev 1  exception response") == 0 ||
         count(seen, "dev 1  bad frame") == 0 ||
         count(seen, "dev 1  no answer") <= count(seen, "dev 1  bad frame")) {
    const std::string line = bench.Line();
    if (line.empty()) break;
    seen += line;
  }
  // The line goes away for the rest of the run.
  PointLink(link, ::testing::TempDir() + "no_such_outcomes_tty");
  sim.Interrupt();
  const std::string output = seen + bench.Rest();
  ASSERT_THAT(output, HasSubstr("dev 1  port down: not polled"));

  Json::Value summary;
  unsigned int said_down = 0;
  for (const Json::Value& line : TraceOf(trace)) {
    const std::string event = line.get("event", "").asString();
    if (event == "line summary") summary = line;
    said_down += event == "port down" && line["dev"] == 1;
  }
  ASSERT_TRUE(summary.isObject()) << output;
  EXPECT_GE(summary["port_failures"].asUInt(), 1u);
  const Json::Value& ended = summary["rounds"]["1"];
  unsigned int sum = 0;
  for (const char* outcome : {"reading", "no_answer", "garbled", "exception",
                              "port_down", "skipped"}) {
    sum += ended[outcome].asUInt();
    if (std::string(outcome) != "skipped") {
      EXPECT_GT(ended[outcome].asUInt(), 0u) << outcome << " in " << output;
    }
  }
  EXPECT_EQ(sum, static_cast<unsigned int>(kRounds));
  EXPECT_EQ(ended["port_down"].asUInt(), said_down);
  EXPECT_THAT(output, HasSubstr("dev 1: rounds 60, readings " +
                                ended["reading"].asString() + ","));

  // The capture keeps the rounds not sent: its replay says them, and sums
  // the line up alike.
  const Outcome replay = Bench("replay " + config + " --capture " + capture +
                               " --trace " + dir + "outcomes_replay.trace");
  EXPECT_EQ(replay.exit_code, 0) << replay.output;
  EXPECT_EQ(ReplayableTraceOf(dir + "outcomes_replay.trace"),
            ReplayableTraceOf(trace));
}

}  // namespace
