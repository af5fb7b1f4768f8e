// What a real site's lines do to a run, and what the run must still do: a
// slow slave's late answer is its own, a line that never falls silent
// cannot stop the bus, a port missing at the start is retried, a dead slave
// on a shared line costs the others little, and a two-step sensor's round
// is one round's pair of values.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/bench/bus/loopback_server.h"
#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;
using ::testing::Not;

int Occurrences(const std::string& text, const std::string& part) {
  int n = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + 1)) {
    ++n;
  }
  return n;
}

TEST(LineFaultsOverPty, SlowSlavesLateAnswerIsItsOwnLateFrame) {
  // Device 8 answers every second request 450 ms late, after its 300 ms
  // timeout: in device 7's transaction, in front of 7's own answer.
  const std::string config = TempFile("late_slave.json", R"({"devices": [
    {"data_id": 7, "port": "emulated:room",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 1, "timeout_ms": 300}}},
    {"data_id": 8, "port": "emulated:room",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 2, "timeout_ms": 300}},
     "emulator": {"late_every": 2, "late_ms": 450}}]})");
  const Outcome outcome = Bench("run " + config + " --rounds 8 --interval 0.1");
  EXPECT_EQ(SummaryCount(outcome.output, 7, "bad frames"), 0) << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, 7, "readings"), 8) << outcome.output;
  EXPECT_GE(SummaryCount(outcome.output, 8, "late frames"), 1)
      << outcome.output;
  // Each of its unanswered rounds' answers came late, but the last one's
  // may come after the run.
  EXPECT_GE(SummaryCount(outcome.output, 8, "late frames"),
            SummaryCount(outcome.output, 8, "timeouts") - 1)
      << outcome.output;
}

// Bytes without pause for as long as the client is connected, as a line
// with a stuck transmitter or the wrong baud rate.
void Flood(int client, const std::atomic<bool>& stop) {
  unsigned char noise[64];
  for (size_t i = 0; i < sizeof noise; ++i) {
    noise[i] = static_cast<unsigned char>(0x11 * i + 0x5A);
  }
  while (!stop && ::send(client, noise, sizeof noise, MSG_NOSIGNAL) >= 0) {
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// Each connection reset as soon as it is taken, so that the bench's first
// request may meet the reset on its way out.
void Reset(int client, const std::atomic<bool>& /*stop*/) {
  const linger reset{1, 0};
  ::setsockopt(client, SOL_SOCKET, SO_LINGER, &reset, sizeof reset);
}

TEST(LineFaultsOverTcp, LineThatNeverFallsSilentCannotStopTheBus) {
  LoopbackServer server(1, Flood);
  const std::string config = TempFile(
      "flood.json", R"({"devices": [{"data_id": 1, "port": "tcp://127.0.0.1:)" +
                        std::to_string(server.port()) + R"(",
      "settings": {"appSetting": {"version": 1, "b_mode": 4},
                   "link": {"timeout_ms": 200}}}]})");
  // Before, the line never became free: no round after the first was sent
  // and the run never ended (a late frame line for every chunk).
  const Outcome outcome = Bench("run " + config + " --rounds 4 --interval 0.1");
  EXPECT_EQ(SummaryCount(outcome.output, 1, "rounds"), 4) << outcome.output;
  EXPECT_THAT(outcome.output,
              HasSubstr("bytes on the line outside any transaction, dropped"));
  // A bounded report: the flood is summed up, not a line a chunk.
  EXPECT_LT(Occurrences(outcome.output, "\n"), 2000);
}

// Bytes as fast as the loopback takes them: 64 KiB at a time, no pause.
void FloodWithoutPause(int client, const std::atomic<bool>& stop) {
  std::string noise(size_t{64} * 1024, '\0');
  for (size_t i = 0; i < noise.size(); ++i) {
    noise[i] = static_cast<char>(0x11 * i + 0x5A);
  }
  while (!stop &&
         ::send(client, noise.data(), noise.size(), MSG_NOSIGNAL) >= 0) {
  }
}

// A flood as fast as the machine makes one cannot hold the run loop: each
// turn reads a bounded amount, so the rounds come at their times, the run
// ends, and SIGTERM ends an endless run. Before, a read that filled its
// buffer was followed by another, the loop never turned, its clock stood
// still and only SIGKILL ended the run.
TEST(LineFaultsOverTcp, AFloodWithoutPauseNeitherHoldsTheRunNorItsClock) {
  LoopbackServer server(2, FloodWithoutPause);
  const std::string config =
      TempFile("hard_flood.json",
               R"({"devices": [{"data_id": 1, "port": "tcp://127.0.0.1:)" +
                   std::to_string(server.port()) + R"(",
      "settings": {"appSetting": {"version": 1, "b_mode": 4},
                   "link": {"timeout_ms": 200}}}]})");
  const std::string trace = ::testing::TempDir() + "hard_flood.trace";
  const Outcome outcome =
      Bench("run " + config + " --rounds 3 --interval 0.5 --trace " + trace);
  EXPECT_EQ(SummaryCount(outcome.output, 1, "rounds"), 3) << outcome.output;
  EXPECT_LT(Occurrences(outcome.output, "\n"), 100) << outcome.output;
  // The rounds came about an interval apart (a timer fires a little early
  // or late, never an interval): the run's clock went on through the
  // flood, where before it stood still. The first round's request timed
  // out in the flood; the line never fell quiet for the others to be sent.
  std::vector<long long> polls;
  unsigned int timeouts = 0;
  for (const Json::Value& line : TraceOf(trace)) {
    timeouts += line["event"] == "no answer";
    if (line["event"] == "line not quiet") polls.push_back(line["t"].asInt64());
  }
  EXPECT_EQ(timeouts, 1u) << outcome.output;
  ASSERT_EQ(polls.size(), 2u) << outcome.output;
  EXPECT_GE(polls[1] - polls[0], 400000);

  Child endless(
      {SENSOR_BENCH_PATH, "run", config, "--rounds", "0", "--interval", "0.5"});
  std::string seen;
  ASSERT_THAT(Until(endless, "line not quiet: not polled (round 2)", seen),
              HasSubstr("(round 2)"));
  EXPECT_EQ(endless.Interrupt(SIGTERM), 0);
}

TEST(LineFaultsOverPty, PortMissingAtTheStartIsRetriedAndPolled) {
  const std::string link = ::testing::TempDir() + "late_adapter_tty";
  std::filesystem::remove(link);
  const std::string config = TempFile(
      "late_adapter.json", R"({"devices": [{"data_id": 4, "port": ")" + link +
                               R"(", "settings": {"appSetting": {"b_mode": 4},
          "link": {"timeout_ms": 300}}}]})");
  Child bench(
      {SENSOR_BENCH_PATH, "run", config, "--rounds", "0", "--interval", "0.1"});
  std::string seen;
  ASSERT_THAT(Until(bench, "; retrying in 1 s", seen),
              HasSubstr("dev 4  port failed: "));
  // Its rounds meanwhile are the port's.
  ASSERT_THAT(Until(bench, "port down: not polled", seen),
              HasSubstr("port down: not polled"));
  // The adapter is plugged in.
  Child sim({SENSOR_SIM_PATH, "--temperature", "24"});
  PointLink(link, SimPath(sim));
  ASSERT_THAT(Until(bench, "24.00 C", seen), HasSubstr(" reopened"));
  bench.Interrupt();
  const std::string output = seen + bench.Rest();
  EXPECT_GE(SummaryCount(output, 4, "readings"), 1) << output;
  EXPECT_GE(SummaryCount(output, 4, "port down"), 1) << output;
  EXPECT_THAT(output, HasSubstr("port failures 1"));
}

TEST(LineFaultsOverPty, DeadSlaveOnASharedLineIsPolledLessOften) {
  // Device 8 never answers; at 300 ms a timeout it would cost device 7
  // three of its 100 ms intervals every round.
  const std::string config = TempFile("dead_slave.json", R"({"devices": [
    {"data_id": 7, "port": "emulated:room",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 1, "timeout_ms": 300}}},
    {"data_id": 8, "port": "emulated:room",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 2, "timeout_ms": 300}},
     "emulator": {"drop_every": 1}}]})");
  const Outcome outcome =
      Bench("run " + config + " --rounds 24 --interval 0.1");
  // Polled in rounds 1, 2, 3, then every 2nd, 4th and 8th round: 5, 9, 17.
  EXPECT_EQ(SummaryCount(outcome.output, 8, "timeouts"), 6) << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, 8, "skipped"), 18) << outcome.output;
  EXPECT_EQ(Occurrences(outcome.output, "polled less often"), 1)
      << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, 7, "readings"), 24) << outcome.output;
  // The bus's busy share counts the timeouts.
  EXPECT_THAT(outcome.output, Not(HasSubstr("timeouts 0.000 s")));
}

// Which rounds a dead slave is polled in: three in a row, then every 2nd,
// 4th and 8th round, and every 8th from then on.
TEST(LineFaultsOverPty, DeadSlaveIsPolledEveryEighthRoundAtTheMost) {
  const std::string config = TempFile("dead_slave_cap.json", R"({"devices": [
    {"data_id": 7, "port": "emulated:room",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 1, "timeout_ms": 1000}}},
    {"data_id": 8, "port": "emulated:room",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 2, "timeout_ms": 100}},
     "emulator": {"drop_every": 1}}]})");
  const Outcome outcome = Bench("run " + config + " --rounds 41 --interval 0");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const std::regex unanswered(
      "dev 8  no answer within 100 ms \\(round ([0-9]+)\\)");
  std::vector<int> polled;
  for (std::sregex_iterator it(outcome.output.begin(), outcome.output.end(),
                               unanswered);
       it != std::sregex_iterator(); ++it) {
    polled.push_back(std::stoi((*it)[1]));
  }
  EXPECT_THAT(polled, ::testing::ElementsAre(1, 2, 3, 5, 9, 17, 25, 33, 41))
      << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, 8, "skipped"), 32) << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, 7, "readings"), 41) << outcome.output;
}

TEST(LineFaultsOverPty, TwoStepSensorServesOneRoundsPair) {
  // Version 5 reads its temperature and its humidity in two requests: both
  // must be the same round's.
  const std::string config = TempFile("two_step.json", R"({"devices": [
    {"data_id": 5, "port": "emulated",
     "settings": {"appSetting": {"version": 5, "b_mode": 4}},
     "emulator": {"temperature": {"kind": "steps", "values": [20, 30]},
                  "humidity": {"kind": "steps", "values": [40, 60]}}}]})");
  const Outcome outcome = Bench("run " + config + " --rounds 6 --interval 0");
  EXPECT_EQ(Occurrences(outcome.output, "20.00 C   40.00 %RH"), 3)
      << outcome.output;
  EXPECT_EQ(Occurrences(outcome.output, "30.00 C   60.00 %RH"), 3)
      << outcome.output;
}

TEST(LineFaultsOverPty, OneReadPrintsNoBusShareAndNoRunCost) {
  Child sim({SENSOR_SIM_PATH, "--temperature", "21"});
  const Outcome outcome =
      Bench("read " + SimPath(sim) + " --sensor-version 1 --timeout-ms 1000");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("dev 1: rounds 1, readings 1"));
  EXPECT_THAT(outcome.output, Not(HasSubstr("of the interval")));
  EXPECT_THAT(outcome.output, Not(HasSubstr("of a core")));
}

}  // namespace

namespace {

// The milliseconds a line "answered in 12.3 ms" gives; -1 when none.
double AnsweredIn(const std::string& output) {
  std::smatch match;
  const std::regex pattern("answered in ([0-9.]+) ms");
  return std::regex_search(output, match, pattern) ? std::stod(match[1]) : -1;
}

// A paced emulator takes a real line's time: a version-1 answer is 9 bytes,
// 75 ms at 1,200 baud 8N1, after 29.2 ms of silence. Only a lower bound is
// checked: a loaded machine makes it later, never sooner.
TEST(PacedEmulatorOverPty, AnswersTakeTheLinesTimeAtItsBaudRate) {
  Child paced({SENSOR_SIM_PATH, "--paced", "--baud", "1200"});
  const Outcome read =
      Bench("read " + SimPath(paced) +
            " --sensor-version 1 --baud 1200 --timeout-ms 2000");
  EXPECT_EQ(read.exit_code, 0) << read.output;
  EXPECT_GE(AnsweredIn(read.output), 104.0) << read.output;

  // The bench's own emulated line, paced by a sensor's profile, at its
  // link's baud rate.
  const std::string config = TempFile("paced.json", R"({"devices": [
    {"data_id": 1, "port": "emulated",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"baud": 1200, "timeout_ms": 2000}},
     "emulator": {"paced": true}}]})");
  const Outcome run = Bench("run " + config + " --rounds 3 --interval 0");
  std::smatch match;
  ASSERT_TRUE(
      std::regex_search(run.output, match, std::regex("  run: ([0-9.]+) s")))
      << run.output;
  EXPECT_GE(std::stod(match[1]), 3 * 0.104) << run.output;
}

}  // namespace

namespace {

// A line that fails while a round's request is being written ends that
// round as the port's; the bench goes on, reopens, and ends on time.
TEST(LineFaultsOverTcp, LineThatFailsUnderARequestEndsItsRound) {
  LoopbackServer server(8, Reset);
  const std::string config =
      TempFile("resetting.json",
               R"({"devices": [{"data_id": 1, "port": "tcp://127.0.0.1:)" +
                   std::to_string(server.port()) + R"(",
      "settings": {"appSetting": {"version": 1, "b_mode": 4},
                   "link": {"timeout_ms": 200}}}]})");
  const Outcome outcome = Bench("run " + config + " --rounds 3 --interval 0.1");
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("failed: ")) << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, 1, "rounds"), 3) << outcome.output;
}

}  // namespace
