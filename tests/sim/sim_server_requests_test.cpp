// sensor-sim's TCP server and what it answers: illegal and short requests
// answered at once with the right exception, over both forms of TCP;
// behind Modbus TCP the answers a gateway in front of the sensor gives;
// and a header no request can follow, which ends the connection.
// Every wait is bounded and generous; no test measures a latency.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>

#include "tests/sim/sim_server_support.h"

namespace {

using namespace sim_server;

struct IllegalCase {
  const char* name;
  const char* kind;  // "tcp" or "modbus-tcp"
  Bytes request;
  Bytes expected;
};

const IllegalCase kIllegal[] = {
    {"rtu_count_0", "tcp", ReadRequest(1, 3, 1, 0), ExceptionFrame(1, 3, 3)},
    {"rtu_count_126", "tcp", ReadRequest(1, 4, 0, 126),
     ExceptionFrame(1, 4, 3)},
    {"tcp_count_0", "modbus-tcp", Mbap(1, {3, 0, 1, 0, 0}), Mbap(1, {0x83, 3})},
    {"tcp_count_126", "modbus-tcp", Mbap(1, {3, 0, 1, 0, 126}),
     Mbap(1, {0x83, 3})},
    {"tcp_short_read", "modbus-tcp", Mbap(1, {3, 0, 1, 0}), Mbap(1, {0x83, 3})},
    {"tcp_function_alone", "modbus-tcp", Mbap(1, {4}), Mbap(1, {0x84, 3})},
    {"tcp_read_too_long", "modbus-tcp", Mbap(1, {3, 0, 1, 0, 2, 0}),
     Mbap(1, {0x83, 3})},
    // The longest a header may say (254: an RTU frame of 256 bytes with
    // its CRC) is a request, answered.
    {"tcp_longest_request", "modbus-tcp", Mbap(1, Padded({3, 0, 1, 0, 2}, 253)),
     Mbap(1, {0x83, 3})},
    // A gateway in front of a text sensor hears no Modbus answer.
    {"tcp_text_sensor", "modbus-tcp", Mbap(8, {3, 0, 0, 0, 2}),
     Mbap(8, {0x83, 0x0B})},
};

class IllegalRequestTest : public ::testing::TestWithParam<IllegalCase> {};

// Each illegal request gets its exception, and the next poll its answer.
// A client piling them up holds nobody up: libmodbus would wait out its
// response timeout before each exception 03, on the one serving thread.
TEST_P(IllegalRequestTest, IsAnsweredAtOnceWithItsException) {
  const IllegalCase& test = GetParam();
  Server server(test.kind);
  const bool rtu = std::string(test.kind) == "tcp";
  const Bytes poll = rtu ? kPoll : Mbap(1, {3, 0, 1, 0, 2});
  const Bytes answer = rtu ? kAnswer : Mbap(1, {3, 4, 0x19, 0x64, 0x11, 0xC6});
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.Exchange(test.request, test.expected.size()), test.expected);
  EXPECT_EQ(client.Exchange(poll, answer.size()), answer);

  constexpr size_t kPiled = 40;  // 20 s of libmodbus's waits
  Client hostile(server.port());
  Client polite(server.port());
  ASSERT_TRUE(hostile.Send(Repeated(test.request, kPiled)));
  EXPECT_EQ(polite.Exchange(poll, answer.size()), answer);
  EXPECT_EQ(hostile.Read(kPiled * test.expected.size(), kEventually),
            Repeated(test.expected, kPiled));
}

INSTANTIATE_TEST_SUITE_P(Requests, IllegalRequestTest,
                         ::testing::ValuesIn(kIllegal),
                         [](const auto& test) { return test.param.name; });

// Behind a gateway a sensor's faults are the gateway's answers: a late one
// comes as late, a garbled one is exception 0B (the target failed to
// respond), and an adapter's echo is not passed on. Paced, the answer
// takes the request's time, the silence and the answer's time on the
// gateway's line.
TEST(SimServer, ModbusTcpAnswersAsAGatewayInFrontOfTheSensor) {
  const Bytes poll = Mbap(1, {3, 0, 1, 0, 2});
  const Bytes answer = Mbap(1, {3, 4, 0x19, 0x64, 0x11, 0xC6});
  const struct {
    const char* name;
    std::function<void(sensor_sim::Profile&)> fault;
    bool paced;
    Bytes expected;
    milliseconds not_before;
  } kCases[] = {
      {"late",
       [](sensor_sim::Profile& p) {
         p.late_every = 1;
         p.late_ms = 300;
       },
       false, answer, milliseconds(300)},
      {"garbled", [](sensor_sim::Profile& p) { p.garble_every = 1; }, false,
       Mbap(1, {0x83, 0x0B}), milliseconds(0)},
      {"echoed", [](sensor_sim::Profile& p) { p.echo = true; }, false, answer,
       milliseconds(0)},
      // 8 + 9 bytes at 1,200 baud 8N1 (8.3 ms each) and the silence
      // between them (32.1 ms).
      {"paced", [](sensor_sim::Profile&) {}, true, answer, milliseconds(173)},
  };
  for (const auto& c : kCases) {
    sensor_sim::SlaveOptions sensor = Sensor(1, 1);
    c.fault(sensor.profile);
    sensor_sim::LineOptions options;
    options.paced = c.paced;
    options.baud = 1200;
    Server server("modbus-tcp", options, {sensor});
    Client client(server.port());
    ASSERT_TRUE(client.connected()) << c.name;
    const auto sent = Clock::now();
    EXPECT_EQ(client.Exchange(poll, c.expected.size()), c.expected) << c.name;
    EXPECT_GE(Clock::now() - sent, c.not_before) << c.name;
    // Nothing more: no echo, no second answer.
    EXPECT_TRUE(client.Read(1, milliseconds(100)).empty()) << c.name;
  }
}

// A header whose length no request has (none, or past a frame: more than
// 254) or of another protocol than Modbus's own (id 0) leaves no way to
// find the next request: the connection ends unanswered, and says why.
TEST(SimServer, ClientWithABrokenHeaderIsDisconnected) {
  const struct {
    Bytes header;
    const char* said;
  } kCases[] = {
      {{0, 7, 0, 0, 0, 0, 1, 3}, "a Modbus TCP header of length 0"},
      {{0, 7, 0, 0, 0, 1, 1, 3}, "a Modbus TCP header of length 1"},
      {{0, 7, 0, 0, 0, 255, 1, 3}, "a Modbus TCP header of length 255"},
      {{0, 7, 0, 0, 1, 0, 1, 3}, "a Modbus TCP header of length 256"},
      // A whole poll but for its protocol id.
      {{0, 7, 0, 7, 0, 6, 1, 3, 0, 1, 0, 2},
       "a Modbus TCP header of protocol id 7"},
  };
  for (const auto& c : kCases) {
    Server server("modbus-tcp");
    Client broken(server.port());
    ASSERT_TRUE(broken.connected());
    ASSERT_TRUE(broken.Send(c.header));
    Bytes answered;
    EXPECT_TRUE(broken.ClosedWithin(kEventually, &answered)) << c.said;
    EXPECT_TRUE(answered.empty()) << c.said;
    const std::string said = std::string("disconnected: ") + c.said;
    EXPECT_NE(server.reports.WaitFor("a Modbus TCP header").find(said),
              std::string::npos)
        << said;
  }
}

}  // namespace
