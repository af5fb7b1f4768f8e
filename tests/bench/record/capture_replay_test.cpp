// Captures that replay: a run's capture fed through the same master and
// plug-in gives the run's trace again, and every capture of the corpus
// gives the trace it was checked in with.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

// Compares two traces line by line as parsed JSON, so spacing within a line does not matter. The
// ASSERTs stop at the first difference but leave only this function, so a caller goes on after a
// mismatch.
void ExpectSameTrace(const std::string& actual_path,
                     const std::string& expected_path) {
  const std::vector<Json::Value> actual = ReplayableTraceOf(actual_path);
  const std::vector<Json::Value> expected = ReplayableTraceOf(expected_path);
  // The sizes must agree before the loop, which indexes both lists by the length of the first.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    ASSERT_EQ(actual[i], expected[i]) << "trace line " << i + 1;
  }
}

// Sensors that drop, garble and spike, two on one emulated bus and the
// text-line sensor on its own line, in the reporting modes with alarms.
TEST(CaptureOverPty, RunAndReplayOfItsCaptureGiveOneTrace) {
  // The steps of 23 and 25 lie on either side of the alarm limit of 24, so the alarm state changes
  // during the run. Dev 7 spikes and drops, dev 8 garbles, and the longest of these periods is 5,
  // so the 8 rounds below reach every one of them.
  const std::string config = TempFile("capture_run.json", R"({"devices": [
    {"data_id": 7, "port": "emulated:room",
     "settings": {"appSetting": {"version": 1, "b_mode": 3},
                  "link": {"slave": 1, "timeout_ms": 300},
                  "thresholdSetting": {"017010": {"SignalName": "温度",
                    "NMAlarmID": "0170100", "ID": "911143000001",
                    "SignalNumber": 1}}},
     "host": {"alarm_level": {"017010": 2}, "alarm_limit": {"017010": 24}},
     "emulator": {"temperature": {"kind": "steps", "values": [23, 25], "hold": 2},
                  "spike_every": 4, "drop_every": 5}},
    {"data_id": 8, "port": "emulated:room",
     "settings": {"appSetting": {"version": 5, "b_mode": 4},
                  "link": {"slave": 2, "timeout_ms": 300}},
     "emulator": {"garble_every": 3}},
    {"data_id": 9, "port": "emulated",
     "settings": {"appSetting": {"version": 8, "b_mode": 2},
                  "link": {"timeout_ms": 800}},
     "emulator": {"humidity": {"kind": "ramp", "from": 40, "to": 44,
                               "per_round": 1}}}
  ]})");
  const std::string dir = ::testing::TempDir();
  const Outcome run =
      Bench("run " + config + " --rounds 8 --interval 0 --capture " + dir +
            "capture_run.jsonl --trace " + dir + "capture_run.trace");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  // These two make sure that the run really had a timeout and a bad frame. Without them a run free
  // of faults would pass, and the comparison would say nothing about how faults replay.
  ASSERT_THAT(run.output, HasSubstr("no answer within 300 ms"));
  ASSERT_THAT(run.output, HasSubstr("bad frame dropped"));

  // The replay gets the same config and the run's capture, but a trace file of its own, as the
  // run's trace is still needed for the comparison.
  const Outcome replay =
      Bench("replay " + config + " --capture " + dir +
            "capture_run.jsonl --trace " + dir + "capture_replay.trace");
  ASSERT_EQ(replay.exit_code, 0) << replay.output;
  // Both lines' summaries are part of what is compared.
  size_t summaries = 0;
  // Each match adds one. Two are expected for three devices, because dev 7 and dev 8 share
  // emulated:room and dev 9 has a line to itself. Trace lines without an event fall back to an
  // empty text and do not count.
  for (const Json::Value& line : TraceOf(dir + "capture_run.trace")) {
    summaries += line.get("event", "") == "line summary";
  }
  EXPECT_EQ(summaries, 2u);
  ExpectSameTrace(dir + "capture_replay.trace", dir + "capture_run.trace");
  // The replay sums up as the run did.
  for (const char* dev :
       {"dev 7: rounds 8", "dev 8: rounds 8", "dev 9: rounds 8"}) {
    EXPECT_THAT(replay.output, HasSubstr(dev));
  }
}

// The parameter is the name of a folder in the corpus, which holds config.json, capture.jsonl and
// expected.jsonl.
class CaptureCorpus : public ::testing::TestWithParam<const char*> {};

TEST_P(CaptureCorpus, ReplaysToItsExpectedTrace) {
  const std::string folder = std::string(CAPTURES_DIR) + "/" + GetParam();
  // The folder's name is part of the trace's name, so the cases do not write over each other's
  // output.
  const std::string trace = ::testing::TempDir() + GetParam() + ".trace";
  const Outcome outcome = Bench("replay " + folder + "/config.json --capture " +
                                folder + "/capture.jsonl --trace " + trace);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  ExpectSameTrace(trace, folder + "/expected.jsonl");
  // Captures written before runs recorded their interval: said once, and
  // their lines' summaries are left out.
  const std::string said =
      "capture: records no interval (format 1; runs "
      "record it from format 4): the lines' summaries "
      "are left out\n";
  EXPECT_THAT(outcome.output, HasSubstr(said));
  // The first and the last match being the same means the note appears once. Both searches would
  // also agree if it were missing, so the check above has to come with this one.
  EXPECT_EQ(outcome.output.find(said), outcome.output.rfind(said));
}

// A new capture folder is tested only once its name is listed here. The name also becomes part of
// the test's name, so it has to keep to letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Captures, CaptureCorpus,
    ::testing::Values("split_answers", "adapter_echo", "noise_bursts",
                      "slave_dies_and_returns", "mixed_bus"),
    [](const auto& test) { return std::string(test.param); });

TEST(CaptureReplay, MalformedLineOrForeignRequestIsNamed) {
  const std::string config =
      std::string(CAPTURES_DIR) + "/noise_bursts/config.json";
  const std::pair<const char*, const char*> kCases[] = {
      {R"({"t": 1, "dev": 4, "rx": "0G"})", "capture line 2: "},
      {R"({"t": -1, "dev": 4, "poll": true})", "capture line 2: "},
      {R"({"t": 1, "dev": 99, "poll": true})",
       "no running device with data id 99"},
      {R"({"t": 1, "dev": 4})", "capture line 2: needs one of"},
  };
  for (const auto& [line, error] : kCases) {
    const std::string capture =
        TempFile("bad_capture.jsonl",
                 std::string(R"({"capture": "sensor-bench", "format": 1})") +
                     "\n" + line + "\n");
    const Outcome outcome = Bench("replay " + config + " --capture " + capture);
    EXPECT_EQ(outcome.exit_code, 2) << line;
    EXPECT_THAT(outcome.output, HasSubstr(error)) << line;
  }
  // The device asks for other registers than the capture shows: exit 1.
  const std::string other = TempFile(
      "other_capture.jsonl",
      std::string(R"({"capture": "sensor-bench", "format": 1})") + "\n" +
          R"({"t": 1, "dev": 4, "poll": true})" + "\n" +
          R"({"t": 1, "port": "/dev/ttyUSB0", "dev": 4, "tx": "05 03 00 07 00 02 00 00"})" +
          "\n");
  // This capture is well formed, so it is not refused with exit 2. The poll makes the device send
  // its request, which is then compared with the recorded tx, and the difference gives exit 1.
  const Outcome outcome = Bench("replay " + config + " --capture " + other);
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("where the capture has 05 03 00 07"));
}

// Time stamps the replay's clocks cannot hold, and members of another type
// than the capture's, are malformed lines too: exit 2 with the line.
TEST(CaptureReplay, TimesBeyondItsClocksAndMistypedMembersAreNamed) {
  const std::string config =
      std::string(CAPTURES_DIR) + "/noise_bursts/config.json";
  const std::string kHeader = R"({"capture": "sensor-bench", "format": 2})";
  const std::pair<std::string, const char*> kCases[] = {
      {kHeader + "\n" + R"({"t": 9223372036854775807, "dev": 4, "poll": true})",
       "capture line 2: \"t\" must be microseconds from 0, at most "
       "1576800000000000 (50 years)"},
      {kHeader + "\n" + R"({"t": 1576800000000001, "dev": 4, "poll": true})",
       "capture line 2: \"t\" must be microseconds"},
      {kHeader + "\n" + R"({"t": 1, "dev": 4, "slipped": 9223372036854775807})",
       "capture line 2: \"slipped\" must be microseconds late, at most"},
      {kHeader + "\n" + R"({"t": 1, "port": "/dev/ttyUSB0", "line": {}})",
       "capture line 2: \"line\" must be what the line did"},
      {kHeader + "\n" + R"({"t": 1, "port": 5, "dev": 4, "poll": true})",
       "capture line 2: \"port\" must be a port's name"},
      {R"({"capture": "sensor-bench", "format": 2, "start": "2400-01-01 00:00:00.000000"})",
       "capture line 1: \"start\" must be a local time"},
      {R"({"capture": "sensor-bench", "format": 2, "start": 17})",
       "capture line 1: \"start\" must be a local time"},
      {R"({"capture": "sensor-bench", "format": 4, "interval": -1})",
       "capture line 1: \"interval\" must be microseconds between a "
       "device's polls"},
      {kHeader + "\n" + R"({"t": 1, "port": "/dev/ttyUSB0", "stray": "12"})",
       "capture line 2: \"stray\" must be a count of bytes"},
      {R"({"capture": "sensor-bench", "format": 6})",
       "capture line 1: not a capture of format 1 to 5"},
  };
  for (const auto& [lines, error] : kCases) {
    // The cases hold their own header where they need one, so only the last line's newline is
    // added.
    const std::string capture = TempFile("mistyped.capture", lines + "\n");
    const Outcome outcome = Bench("replay " + config + " --capture " + capture);
    EXPECT_EQ(outcome.exit_code, 2) << lines << "\n" << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(error)) << lines;
  }
}

}  // namespace
