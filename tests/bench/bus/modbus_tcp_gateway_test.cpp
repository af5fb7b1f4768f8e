// A Modbus TCP gateway that misbehaves as gateways on a site do: one that
// answers a request after the bench gave up on it and then answers in
// order, and one that sends a frame with a broken header before an answer.
// The gateway is the test's own, on loopback, in front of one version 5
// sensor (holding 1: the temperature, holding 2: the humidity, one request
// each), framing requests by their header's length.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;
using ::testing::Not;

// 25.00 C as (value + 40) * 100, 45.50 %RH as value * 100.
constexpr uint16_t kRegisters[] = {0, 6500, 4550};

class FakeGateway {
 public:
  // The segments sent for the request numbered `request` (from 0), whose
  // proper answer is `answer`; none holds the answer back. Each segment
  // after the first waits until the bench sends again, or kPauseMs.
  using Replies = std::function<std::vector<std::string>(
      int request, const std::string& answer)>;
  static constexpr int kPauseMs = 200;

  explicit FakeGateway(Replies replies) : replies_(std::move(replies)) {
    listener_ = LoopbackListener(1, port_);
    thread_ = std::thread([this] { Serve(); });
  }
  ~FakeGateway() {
    stop_ = true;
    thread_.join();
    ::close(listener_);
  }
  FakeGateway(const FakeGateway&) = delete;
  FakeGateway& operator=(const FakeGateway&) = delete;

  std::string address() const {
    return "modbus-tcp://127.0.0.1:" + std::to_string(port_);
  }
  // Requests whose header's length was not that of a read request (a CRC
  // sent along, say), after the thread ended.
  int malformed() const { return malformed_; }

 private:
  bool Ready(int fd) const {
    pollfd in{fd, POLLIN, 0};
    while (!stop_) {
      if (::poll(&in, 1, 50) == 1) return true;
    }
    return false;
  }
  void Serve() {
    if (!Ready(listener_)) return;
    const int fd = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    std::string in;
    int request = 0;
    char chunk[256];
    while (Ready(fd)) {
      const ssize_t n = ::recv(fd, chunk, sizeof chunk, 0);
      if (n <= 0) break;
      in.append(chunk, static_cast<size_t>(n));
      while (in.size() >= 6) {
        const size_t length = Byte(in, 4) << 8 | Byte(in, 5);
        if (in.size() < 6 + length) break;
        const std::string frame = in.substr(0, 6 + length);
        in.erase(0, 6 + length);
        if (length != 6) {
          ++malformed_;
          continue;
        }
        const std::vector<std::string> out =
            replies_(request++, AnswerTo(frame));
        for (size_t i = 0; i < out.size(); ++i) {
          if (i > 0) {
            pollfd next{fd, POLLIN, 0};
            ::poll(&next, 1, kPauseMs);
          }
          ::send(fd, out[i].data(), out[i].size(), MSG_NOSIGNAL);
        }
      }
    }
    ::close(fd);
  }
  static unsigned int Byte(const std::string& bytes, size_t at) {
    return static_cast<uint8_t>(bytes[at]);
  }
  // The transaction id echoed, the registers asked for.
  static std::string AnswerTo(const std::string& request) {
    const unsigned int start = Byte(request, 8) << 8 | Byte(request, 9);
    const unsigned int count = Byte(request, 10) << 8 | Byte(request, 11);
    std::string out = request.substr(0, 4);
    out += static_cast<char>(0);
    out += static_cast<char>(3 + 2 * count);
    out += request.substr(6, 2);  // unit id, function
    out += static_cast<char>(2 * count);
    for (unsigned int i = start; i < start + count; ++i) {
      const uint16_t value = i < 3 ? kRegisters[i] : 0;
      out += static_cast<char>(value >> 8);
      out += static_cast<char>(value & 0xFF);
    }
    return out;
  }

  Replies replies_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> malformed_{0};
  std::thread thread_;
};

// Its answer timeout well over the gateway's pause.
std::string ConfigFor(const std::string& name, const FakeGateway& gateway) {
  return TempFile(name, R"({"devices": [
    {"data_id": 5, "port": ")" +
                            gateway.address() +
                            R"(", "settings": {"appSetting": {"version": 5,
      "b_mode": 4}, "link": {"slave": 1, "timeout_ms": 1000}}}]})");
}

TEST(ModbusTcpGateway, AnswerAfterTheTimeoutIsLateForItsOwnRequest) {
  // The first answer waits until the bench has given up and asked again;
  // then it goes, and the second request's answer after it, on its own,
  // once the bench has sent again (as a bench that took the late answer
  // for the second request's does at once) or after the gateway's pause.
  // Every answer after comes in order.
  std::string held;
  FakeGateway gateway([&held](int request, const std::string& answer) {
    if (request == 0) {
      held = answer;
      return std::vector<std::string>{};
    }
    if (request == 1) return std::vector<std::string>{held, answer};
    return std::vector<std::string>{answer};
  });
  const std::string config = ConfigFor("late_gateway.json", gateway);
  const std::string dir = ::testing::TempDir();
  const Outcome run =
      Bench("run " + config + " --rounds 3 --interval 0 --capture " + dir +
            "late_gateway.capture --trace " + dir + "late_gateway.trace");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  EXPECT_THAT(run.output,
              HasSubstr("dev 5  no answer within 1000 ms (round 1)"));
  EXPECT_THAT(run.output, HasSubstr("dev 5  late frame dropped (round 1): "));
  EXPECT_THAT(run.output, HasSubstr(" ms after the timeout"));
  // The temperature register's answer is never taken as the humidity's.
  EXPECT_THAT(run.output, Not(HasSubstr("65.00 %RH")));
  EXPECT_THAT(run.output,
              HasSubstr("dev 5  reading  v5 mode 4   25.00 C   45.50 %RH"));
  EXPECT_THAT(run.output, HasSubstr("dev 5: rounds 3, readings 2, timeouts 1, "
                                    "bad frames 0, late frames 1"));
  // The gateway's serial side is its own: no wire time is made up for it.
  EXPECT_THAT(run.output, HasSubstr("transactions 3, wire time not known (the "
                                    "gateway's serial side), timeouts "));

  // The capture holds the bytes that went over TCP, headers included...
  std::string capture;
  for (const std::string& line : Lines(dir + "late_gateway.capture")) {
    capture += line + "\n";
  }
  EXPECT_THAT(capture,
              HasSubstr(R"("tx":"00 01 00 00 00 06 01 03 00 01 00 01")"));
  EXPECT_THAT(capture, HasSubstr(R"("rx":"00 01 00 00 00 05 01 03 02 19 64)"));
  // ...and replays to the run's trace.
  const Outcome replay = Bench("replay " + config + " --capture " + dir +
                               "late_gateway.capture --trace " + dir +
                               "late_gateway_replay.trace");
  ASSERT_EQ(replay.exit_code, 0) << replay.output;
  EXPECT_EQ(ReplayableTraceOf(dir + "late_gateway_replay.trace"),
            ReplayableTraceOf(dir + "late_gateway.trace"));
  EXPECT_EQ(gateway.malformed(), 0);
}

// A frame whose header no answer has, sent in one segment with the answer
// behind it.
TEST(ModbusTcpGateway, BrokenHeaderIsDroppedAndTheAnswerBehindItKept) {
  struct Case {
    const char* name;
    std::string header;  // after the request's transaction id
  };
  const Case kCases[] = {
      {"length 0", std::string("\x00\x00\x00\x00\x01", 5)},
      {"length 300", std::string("\x00\x00\x01\x2C\x01\x03\x02\x19\x64", 9)},
      {"protocol 1", std::string("\x00\x01\x00\x05\x01\x03\x02\x19\x64", 9)},
  };
  for (const Case& broken : kCases) {
    FakeGateway gateway([&](int request, const std::string& answer) {
      return std::vector<std::string>{
          request == 0 ? answer.substr(0, 2) + broken.header + answer : answer};
    });
    const Outcome run =
        Bench("run " + ConfigFor("broken_header.json", gateway) +
              " --rounds 2 --interval 0");
    EXPECT_EQ(run.exit_code, 0) << broken.name << "\n" << run.output;
    EXPECT_THAT(run.output, HasSubstr("dev 5  bad frame dropped (round 1)"))
        << broken.name;
    EXPECT_THAT(run.output,
                HasSubstr("dev 5: rounds 2, readings 2, timeouts 0, "
                          "bad frames 1, late frames 0"))
        << broken.name << "\n"
        << run.output;
    EXPECT_THAT(run.output, Not(HasSubstr("65.00 %RH"))) << broken.name;
  }
}

// Frames that carry a request's transaction id but do not answer it (a
// unit id not asked, another function, a byte count its bytes do not fill)
// are bad frames, each one, and the answer behind them is still taken. A
// gateway that only ever sends such frames costs each round its timeout,
// and no one is told its baud rate or parity may be wrong: its network side
// has none.
TEST(ModbusTcpGateway,
     EachFrameThatDoesNotAnswerIsBadAndTheAnswerBehindIsTaken) {
  const auto with = [](std::string frame, size_t at, char byte) {
    frame[at] = byte;
    return frame;
  };
  const auto bad_frames = [&](const std::string& answer) {
    return with(answer, 6, 2) + with(answer, 7, 4) +
           with(answer, 8, static_cast<char>(answer[8] + 2));
  };
  FakeGateway gateway([&](int, const std::string& answer) {
    return std::vector<std::string>{bad_frames(answer) + answer};
  });
  const Outcome run = Bench("run " + ConfigFor("bad_gateway.json", gateway) +
                            " --rounds 2 --interval 0");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // Two requests a round, three bad frames before each answer.
  EXPECT_THAT(run.output, HasSubstr("dev 5: rounds 2, readings 2, timeouts 0, "
                                    "bad frames 12, late frames 0"))
      << run.output;

  FakeGateway only_bad([&](int, const std::string& answer) {
    return std::vector<std::string>{bad_frames(answer)};
  });
  const std::string config = TempFile("only_bad_gateway.json", R"({"devices": [
    {"data_id": 5, "port": ")" + only_bad.address() +
                                                                   R"(",
     "settings": {"appSetting": {"version": 5, "b_mode": 4},
                  "link": {"slave": 1, "timeout_ms": 100}}}]})");
  const Outcome silent = Bench("run " + config + " --rounds 3 --interval 0");
  EXPECT_THAT(silent.output, HasSubstr("dev 5: rounds 3, readings 0, "
                                       "timeouts 3, bad frames 9"))
      << silent.output;
  EXPECT_THAT(silent.output, Not(HasSubstr("baud rate or parity")));
}

// Before format 3 a capture held a gateway's answers as the RTU frames
// they stood for; such a capture replays as it was written.
TEST(ModbusTcpGateway, CaptureOfAnEarlierFormatReplaysItsRtuFrames) {
  const std::string port = R"("port":"modbus-tcp://127.0.0.1:1",)";
  const std::string config = TempFile("earlier_capture.json", R"({"devices": [
    {"data_id": 5, "port": "modbus-tcp://127.0.0.1:1",
     "settings": {"appSetting": {"version": 5, "b_mode": 4},
                  "link": {"slave": 1}}}]})");
  std::string lines = R"({"capture":"sensor-bench","format":2})"
                      "\n"
                      R"({"dev":5,"poll":true,"t":200})"
                      "\n";
  for (const char* bytes : {R"("t":200,"tx":"01 03 00 01 00 01 D5 CA")",
                            R"("t":300,"rx":"01 03 02 19 64 B2 3F")",
                            R"("t":300,"tx":"01 03 00 02 00 01 25 CA")",
                            R"("t":400,"rx":"01 03 02 11 C6 34 46")"}) {
    lines += R"({"dev":5,)" + port + bytes + "}\n";
  }
  const std::string capture = TempFile("earlier.capture", lines);
  const Outcome replay = Bench("replay " + config + " --capture " + capture);
  ASSERT_EQ(replay.exit_code, 0) << replay.output;
  EXPECT_THAT(replay.output,
              HasSubstr("dev 5  reading  v5 mode 4   25.00 C   45.50 %RH"));
}

}  // namespace
