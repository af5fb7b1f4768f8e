// A round is only as sure as the line's quiet around it, since RTU carries
// no transaction id: a serial server that stalls and then answers every
// queued request at once must not have an earlier request's value
// published, a line that never falls quiet gets its rounds skipped as "line
// not quiet", and a request answered twice has neither answer taken. Each
// request's answer carries its own number, so that a reading shows which
// request it answered; the capture of each run replays to the same trace.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "host/stand_in/rtu_frame.h"
#include "tests/bench/bus/loopback_server.h"
#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;
using ::testing::Not;

// A version-1 sensor's request is 8 bytes; its answer's first register is
// the temperature in hundredths of a degree above -40 °C.
constexpr size_t kRequestLength = 8;
constexpr int kBaseRegister = 6000;  // 20.00 °C

// The answer that carries request number `n`: 20.00 °C plus n hundredths.
std::string AnswerTo(int n) {
  const auto temperature = static_cast<uint16_t>(kBaseRegister + n);
  standin::rtu::Bytes frame{0x01,
                            0x03,
                            0x04,
                            static_cast<uint8_t>(temperature >> 8),
                            static_cast<uint8_t>(temperature & 0xFF),
                            0x0F,
                            0xA0};
  standin::rtu::AppendCrc(frame);
  return {frame.begin(), frame.end()};
}

// The request number a published temperature carries.
int NumberOf(double temperature) {
  return static_cast<int>(std::lround((temperature + 40.0) * 100.0)) -
         kBaseRegister;
}

// What a server sends for request number `n` (from 1), at once; and after
// each turn without a request, what it sends unasked (nothing, or noise).
struct Policy {
  std::function<std::string(int n)> answer;
  std::string unasked;
};

// Plays a serial server by `policy`, a turn about every 500 µs, until the
// bench hangs up or the test ends.
void ServeRequests(int client, const std::atomic<bool>& stop,
                   const Policy& policy) {
  std::string pending;
  int requests = 0;
  bool asked = false;
  while (!stop) {
    pollfd ready{client, POLLIN, 0};
    if (::poll(&ready, 1, 0) > 0) {
      char chunk[256];
      const ssize_t n = ::recv(client, chunk, sizeof chunk, 0);
      if (n <= 0) return;
      pending.append(chunk, static_cast<size_t>(n));
    }
    while (pending.size() >= kRequestLength) {
      pending.erase(0, kRequestLength);
      asked = true;
      const std::string out = policy.answer(++requests);
      if (!out.empty() &&
          ::send(client, out.data(), out.size(), MSG_NOSIGNAL) < 0) {
        return;
      }
    }
    if (asked && !policy.unasked.empty() &&
        ::send(client, policy.unasked.data(), policy.unasked.size(),
               MSG_NOSIGNAL) < 0) {
      return;
    }
    std::this_thread::sleep_for(std::chrono::microseconds(500));
  }
}

// The number after `label` in the summary line of device 1; 0 when the
// summary leaves it out (it says these counts only when there are any).
int SummaryCount(const std::string& output, const std::string& label) {
  return std::max(0, tool_runner::SummaryCount(output, 1, label));
}

// A run of device 1 behind `server`, with its trace, capture and CSV file,
// and the replay of that capture, whose trace must be the run's.
struct QuietRun {
  Outcome outcome;
  std::vector<Json::Value> trace;
  std::vector<Json::Value> capture;
  std::string csv;
};

QuietRun RunBehind(const LoopbackServer& server, const std::string& name,
                   int rounds, const std::string& interval, int timeout_ms) {
  const std::string config =
      TempFile(name + ".json",
               R"({"devices": [{"data_id": 1, "port": "tcp://127.0.0.1:)" +
                   std::to_string(server.port()) + R"(",
      "settings": {"appSetting": {"version": 1, "b_mode": 4},
                   "link": {"timeout_ms": )" +
                   std::to_string(timeout_ms) + "}}}]}");
  const std::string dir = ::testing::TempDir();
  const std::string trace = dir + name + ".trace";
  const std::string capture = dir + name + ".capture";
  const std::string csv = dir + name + ".csv";
  QuietRun run;
  run.outcome = Bench("run " + config + " --rounds " + std::to_string(rounds) +
                      " --interval " + interval + " --trace " + trace +
                      " --capture " + capture + " --csv " + csv);
  run.trace = TraceOf(trace);
  run.capture = TraceOf(capture);
  for (const std::string& line : Lines(csv)) run.csv += line + "\n";

  const std::string replayed = dir + name + "_replay.trace";
  const Outcome replay = Bench("replay " + config + " --capture " + capture +
                               " --trace " + replayed);
  EXPECT_EQ(replay.exit_code, 0) << replay.output;
  EXPECT_EQ(ReplayableTraceOf(replayed), ReplayableTraceOf(trace));
  return run;
}

unsigned int Events(const QuietRun& run, const std::string& name) {
  unsigned int n = 0;
  for (const Json::Value& line : run.trace) n += line["event"] == name;
  return n;
}

// How the rounds of device 1 ended, as the line's summary counts them.
Json::Value RoundsEnded(const QuietRun& run) {
  for (const Json::Value& line : run.trace) {
    if (line["event"] == "line summary") return line["rounds"]["1"];
  }
  return Json::Value();
}

// Requests 1 and 2 answered at once; from request 3 on nothing for 3 s,
// then, with the first request after that, every queued answer and its own
// in one write; then at once again.
struct StallThenFlush {
  std::string queued;
  std::chrono::steady_clock::time_point since{};
  bool over = false;

  std::string operator()(int n) {
    if (n < 3 || over) return AnswerTo(n);
    const auto now = std::chrono::steady_clock::now();
    if (n == 3) since = now;
    if (now - since < std::chrono::seconds(3)) {
      queued += AnswerTo(n);
      return "";
    }
    over = true;
    return queued + AnswerTo(n);
  }
};

// Before, the round in which the queued answers came published request 3's
// value as its reading, and said the others were late after the answer.
TEST(QuietLineOverTcp, StalledServerFlushingItsQueueGetsNoEarlierValueRead) {
  LoopbackServer server(1, [](int client, const std::atomic<bool>& stop) {
    ServeRequests(client, stop, {StallThenFlush{}, ""});
  });
  const QuietRun run = RunBehind(server, "stall", 12, "0.5", 300);
  // Every reading carries the number of the latest request sent before it:
  // its own request's.
  unsigned int readings = 0;
  for (const Json::Value& line : run.trace) {
    if (line["event"] != "reading") continue;
    ++readings;
    int sent = 0;
    for (const Json::Value& record : run.capture) {
      sent += record.isMember("tx") && record["t"] <= line["t"];
    }
    EXPECT_EQ(NumberOf(line["temperature"].asDouble()), sent)
        << "round " << line["round"] << "\n"
        << run.outcome.output;
  }
  // Rounds 1 and 2, and the rounds after the flush: the 3 s of the stall
  // are at most rounds 3 to 9 of the 0.5 s apart, however late they came.
  EXPECT_GE(readings, 4u) << run.outcome.output;
  EXPECT_THAT(run.outcome.output,
              HasSubstr("two answers in one round: none taken"));
  EXPECT_GE(SummaryCount(run.outcome.output, "two answers"), 1)
      << run.outcome.output;
  EXPECT_EQ(RoundsEnded(run)["two_answers"].asUInt(),
            Events(run, "two answers"));
}

// Before, the second answer was dropped as late after the first, which was
// published though it may have been an earlier request's.
TEST(QuietLineOverTcp, RequestAnsweredTwiceHasNeitherAnswerPublished) {
  LoopbackServer server(1, [](int client, const std::atomic<bool>& stop) {
    ServeRequests(client, stop,
                  {[](int n) { return AnswerTo(n) + AnswerTo(n + 50); }, ""});
  });
  const QuietRun run = RunBehind(server, "twice", 3, "0.2", 300);
  EXPECT_EQ(Events(run, "reading"), 0u) << run.outcome.output;
  EXPECT_EQ(SummaryCount(run.outcome.output, "two answers"), 3)
      << run.outcome.output;
  EXPECT_THAT(run.outcome.output,
              HasSubstr("two answers in one round: none taken, either may "
                        "answer an earlier request (round 3)"));
  EXPECT_THAT(run.outcome.output, Not(HasSubstr("late frame dropped")));
  EXPECT_EQ(RoundsEnded(run)["two_answers"].asUInt(), 3u);
  EXPECT_THAT(run.csv, HasSubstr("two answers"));
}

// Every request answered, then a noise byte each turn: the line never
// falls quiet again. Before, each round's request went out into the noise
// once its timeout had passed, and its answer was read.
TEST(QuietLineOverTcp, LineThatNeverFallsQuietGetsItsRoundsSkipped) {
  LoopbackServer server(1, [](int client, const std::atomic<bool>& stop) {
    ServeRequests(client, stop, {AnswerTo, std::string(1, '\xFF')});
  });
  constexpr int kRounds = 5;
  const QuietRun run = RunBehind(server, "noisy", kRounds, "0.2", 200);
  const unsigned int not_quiet = Events(run, "line not quiet");
  EXPECT_GE(not_quiet, 1u) << run.outcome.output;
  EXPECT_THAT(run.outcome.output,
              HasSubstr("line not quiet: not polled (round "));
  EXPECT_EQ(SummaryCount(run.outcome.output, "line not quiet"),
            static_cast<int>(not_quiet));
  EXPECT_THAT(run.outcome.output,
              HasSubstr("dev 1: rounds " + std::to_string(kRounds) + ","));
  const Json::Value ended = RoundsEnded(run);
  EXPECT_EQ(ended["not_quiet"].asUInt(), not_quiet);
  unsigned int sum = 0;
  for (const std::string& outcome : ended.getMemberNames()) {
    sum += ended[outcome].asUInt();
  }
  EXPECT_EQ(sum, static_cast<unsigned int>(kRounds));
  EXPECT_THAT(run.csv, HasSubstr("line not quiet"));
  // A round not sent sent nothing: the requests are the other rounds'.
  unsigned int sent = 0;
  for (const Json::Value& record : run.capture) sent += record.isMember("tx");
  EXPECT_EQ(sent, kRounds - not_quiet);
}

}  // namespace
