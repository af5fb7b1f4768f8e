// sensor-bench against a sensor that misbehaves on its line in every way a
// serial sensor can: it answers, goes silent, sends garbage, a frame with a
// bad CRC, a frame from another slave address and an exception response,
// answers once more, then closes its end of the line. The bench must keep
// polling every round, report each unanswered round, count every fault in
// its summary, and publish the two real readings and nothing else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "host/stand_in/rtu_frame.h"
#include "tests/rtu/rtu_test_support.h"
#include "tools/sensor-sim/pty_failure.h"

namespace {

using standin::rtu::Bytes;
using ::testing::HasSubstr;

constexpr int kRounds = 10;
constexpr int kTimeoutMs = 500;

Bytes Answer(uint8_t slave, const std::vector<uint16_t>& registers) {
  return rtu_test::AnswerFrame(slave, standin::rtu::kReadHoldingRegisters,
                               registers);
}

Bytes WithBadCrc(Bytes frame) {
  frame.back() ^= 0x5A;
  return frame;
}

Bytes ExceptionResponse() {
  return rtu_test::ExceptionFrame(1, standin::rtu::kReadHoldingRegisters, 0x02);
}

// What the sensor does with each request, in order; after the last it
// closes its end of the line. Only the first and the last answer are
// readings (25 °C / 45.5 %RH and 26 °C / 46 %RH); the bad frames carry 50 °C.
struct Reply {
  const char* fault;  // empty for a real answer
  Bytes bytes;        // nothing: silence
};

std::vector<Reply> Replies() {
  return {
      {"", Answer(1, {6500, 4550})},
      {"silence", {}},
      {"garbage", {0xDE, 0xAD, 0xBE, 0xEF, 0x00, 0x11, 0x7F}},
      {"bad CRC", WithBadCrc(Answer(1, {9000, 9000}))},
      {"foreign address", Answer(9, {9000, 9000})},
      {"exception response", ExceptionResponse()},
      {"", Answer(1, {6600, 4600})},
  };
}

// The sensor's end of a pseudo-terminal; the bench opens the other end.
class MisbehavingSensor {
 public:
  MisbehavingSensor() {
    fd_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    EXPECT_GE(fd_, 0) << sensor_sim::PtyOpenFailure(errno);
    // Not inherited by the bench, so that closing it hangs up the line.
    EXPECT_EQ(::fcntl(fd_, F_SETFD, FD_CLOEXEC), 0);
    EXPECT_EQ(::grantpt(fd_), 0);
    EXPECT_EQ(::unlockpt(fd_), 0);
    path_ = ::ptsname(fd_);
    // Keeps the line's name taken after the sensor hangs up, so that the
    // bench's reopening fails instead of finding a pseudo-terminal another
    // program has made since under the same name.
    name_held_ = ::open(path_.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC);
    EXPECT_GE(name_held_, 0);
  }
  ~MisbehavingSensor() {
    if (thread_.joinable()) thread_.join();
    if (fd_ >= 0) ::close(fd_);
    if (name_held_ >= 0) ::close(name_held_);
  }

  const std::string& path() const { return path_; }

  // Answers each 8-byte request with the next reply; closes the line on the
  // request after the last.
  void Serve(std::vector<Reply> replies) {
    thread_ = std::thread([this, replies = std::move(replies)] {
      for (const Reply& reply : replies) {
        if (!AwaitRequest()) return;
        if (!reply.bytes.empty()) {
          EXPECT_EQ(::write(fd_, reply.bytes.data(), reply.bytes.size()),
                    static_cast<ssize_t>(reply.bytes.size()));
        }
      }
      AwaitRequest();
      ::close(fd_);
      fd_ = -1;
    });
  }

 private:
  bool AwaitRequest() {
    uint8_t request[8];
    size_t have = 0;
    while (have < sizeof request) {
      pollfd in{fd_, POLLIN, 0};
      if (::poll(&in, 1, 10'000) <= 0) return false;
      const ssize_t n = ::read(fd_, request + have, sizeof request - have);
      if (n <= 0) return false;
      have += static_cast<size_t>(n);
    }
    return true;
  }

  int fd_ = -1;
  int name_held_ = -1;
  std::string path_;
  std::thread thread_;
};

struct Outcome {
  int exit_code;
  std::string output;
};

Outcome RunBench(const std::string& arguments) {
  const std::string command =
      std::string(SENSOR_BENCH_PATH) + " " + arguments + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  std::string output;
  char buffer[4096];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) {
    output.append(buffer, n);
  }
  const int status = ::pclose(pipe);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, output};
}

std::vector<Json::Value> Trace(const std::string& path) {
  std::vector<Json::Value> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) {
    Json::Value value;
    EXPECT_TRUE(Json::Reader().parse(line, value)) << line;
    lines.push_back(value);
  }
  return lines;
}

// The number after `label` in the summary line of device 7.
int SummaryCount(const std::string& output, const std::string& label) {
  std::smatch match;
  const std::regex pattern("dev 7: .*" + label + " ([0-9]+)");
  return std::regex_search(output, match, pattern) ? std::stoi(match[1]) : -1;
}

TEST(BenchUnderFaults, KeepsPollingReportsEachFaultPublishesOnlyReadings) {
  MisbehavingSensor sensor;
  const std::string dir = ::testing::TempDir();
  const std::string config = dir + "faulty_sensor.json";
  const std::string trace = dir + "faulty_sensor.trace";
  std::ofstream(config) << R"({"devices": [{"data_id": 7, "port": ")"
                        << sensor.path() << R"(", "settings": {
      "appSetting": {"version": 1, "b_mode": 4},
      "link": {"timeout_ms": )"
                        << kTimeoutMs << "}}}]}";
  sensor.Serve(Replies());

  const Outcome outcome =
      RunBench("run " + config + " --rounds " + std::to_string(kRounds) +
               " --interval 0.05 --trace " + trace);
  // The sensor closes the line at the end: a line that failed during the
  // run fails it.
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;

  int polls = 0;
  std::vector<std::pair<double, double>> published;
  for (const Json::Value& line : Trace(trace)) {
    if (line["call"] == "modbus_read_registers") ++polls;
    if (line["call"] == "SendSP") {
      published.emplace_back(line["record"]["temperature"].asDouble(),
                             line["record"]["humidity"].asDouble());
    }
  }
  // Round 8's request meets the hang-up; the two rounds after it are not
  // sent: the line is down.
  EXPECT_EQ(polls, kRounds - 2) << "every round polls while the line is up";
  EXPECT_EQ(published, (std::vector<std::pair<double, double>>{{25.0, 45.5},
                                                               {26.0, 46.0}}))
      << outcome.output;

  EXPECT_EQ(SummaryCount(outcome.output, "readings"), 2) << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, "exceptions"), 1) << outcome.output;
  EXPECT_GE(SummaryCount(outcome.output, "bad frames"), 3)
      << "garbage, bad CRC, foreign address\n"
      << outcome.output;
  // Silence, garbage, the bad CRC and the foreign address leave their rounds
  // unanswered; the three rounds from the line's hang-up on are the port's,
  // not the sensor's.
  EXPECT_EQ(SummaryCount(outcome.output, "timeouts"), 4) << outcome.output;
  EXPECT_EQ(SummaryCount(outcome.output, "port down"), 3) << outcome.output;
  for (int round : {2, 3, 4, 5}) {
    EXPECT_THAT(outcome.output,
                HasSubstr("no answer within " + std::to_string(kTimeoutMs) +
                          " ms (round " + std::to_string(round) + ")"));
  }
  for (int round : {8, 9, 10}) {
    EXPECT_THAT(outcome.output, HasSubstr("port down: not polled (round " +
                                          std::to_string(round) + ")"));
  }
  // Each refused answer is reported in its own round, not only in the sum.
  for (int round : {3, 4, 5}) {
    EXPECT_THAT(outcome.output, HasSubstr("bad frame dropped (round " +
                                          std::to_string(round) + ")"));
  }
  EXPECT_THAT(outcome.output, HasSubstr("exception response (round 6)"));
  // The closed line is reported as it happens and counted in the summary.
  EXPECT_THAT(outcome.output, HasSubstr("port " + sensor.path() + " failed: "));
  EXPECT_THAT(outcome.output, ::testing::Not(HasSubstr("port failures 0")));
}

}  // namespace
