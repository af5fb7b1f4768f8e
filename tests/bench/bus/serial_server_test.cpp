// Sensors behind a serial server on loopback: raw RTU over TCP and Modbus
// TCP, both served by sensor-sim and polled by sensor-bench run as one bus.
#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

class SerialServerTest : public ::testing::TestWithParam<const char*> {};

TEST_P(SerialServerTest, DevicesBehindOneServerShareIt) {
  const std::string bus =
      TempFile(std::string(GetParam()) + "_server_bus.json", R"({"sensors": [
    {"slave": 3, "version": 1, "profile": {"temperature": 25, "humidity": 45.5}},
    {"slave": 10, "version": 11, "profile": {"temperature": 21.3, "humidity": 40.7}}]})");
  Child sim({SENSOR_SIM_PATH, "--bus", bus, "--listen",
             std::string(GetParam()) + "://127.0.0.1:0"});
  std::string address = sim.Line();
  ASSERT_FALSE(address.empty());
  address.pop_back();
  ASSERT_THAT(address,
              ::testing::StartsWith(std::string(GetParam()) + "://127.0.0.1:"));
  const std::string config = TempFile(
      std::string(GetParam()) + "_server.json",
      R"({"devices": [
    {"data_id": 3, "port": ")" +
          address +
          R"(", "settings": {"appSetting": {"version": 1, "b_mode": 4},
      "link": {"slave": 3, "timeout_ms": 3000}}},
    {"data_id": 10, "port": ")" +
          address +
          R"(", "settings": {"appSetting": {"version": 11, "b_mode": 4},
      "link": {"slave": 10, "timeout_ms": 3000}}},
    {"data_id": 4, "port": ")" +
          address +
          R"(", "settings": {"appSetting": {"version": 1, "b_mode": 4},
      "link": {"slave": 4, "timeout_ms": 300}}}]})");
  const Outcome outcome = Bench("run " + config + " --rounds 2 --interval 0");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("dev 3  reading  v1 mode 4   25.00 C   "
                                        "45.50 %RH"));
  EXPECT_THAT(outcome.output,
              HasSubstr("dev 10  reading  v11 mode 4   21.30 C"));
  EXPECT_THAT(outcome.output, HasSubstr("dev 3: rounds 2, readings 2"));
  EXPECT_THAT(outcome.output, HasSubstr("dev 10: rounds 2, readings 2"));
  EXPECT_THAT(outcome.output, HasSubstr("bus " + address +
                                        ": devices 3, 10, 4; transactions 6"));
  // Nobody at slave 4: the line keeps quiet; a Modbus TCP gateway says so.
  EXPECT_THAT(outcome.output,
              HasSubstr(std::string(GetParam()) == "tcp"
                            ? "dev 4  no answer within 300 ms"
                            : "dev 4  exception response (round 1): 0B "
                              "gateway target device failed to respond"));
  EXPECT_EQ(sim.Interrupt(), 0);
}

INSTANTIATE_TEST_SUITE_P(Servers, SerialServerTest,
                         ::testing::Values("tcp", "modbus-tcp"),
                         [](const auto& test) {
                           return std::string(test.param) == "tcp"
                                      ? "raw_tcp"
                                      : "modbus_tcp";
                         });

// A server named by a host name: looked up beside the run's loop, then its
// addresses tried in turn (localhost may be ::1 first, where nobody
// listens).
TEST(SerialServer, AServerNamedByItsHostNameIsPolled) {
  addrinfo* found = nullptr;
  if (::getaddrinfo("localhost", nullptr, nullptr, &found) != 0) {
    GTEST_SKIP() << "this machine does not resolve localhost";
  }
  ::freeaddrinfo(found);
  const std::string bus = TempFile("named_server_bus.json", R"({"sensors": [
    {"slave": 3, "version": 1, "profile": {"temperature": 25, "humidity": 45.5}}]})");
  Child sim(
      {SENSOR_SIM_PATH, "--bus", bus, "--listen", "modbus-tcp://127.0.0.1:0"});
  std::string address = sim.Line();
  ASSERT_FALSE(address.empty());
  address.pop_back();
  const std::string named =
      std::regex_replace(address, std::regex("127\\.0\\.0\\.1"), "localhost");
  const std::string config = TempFile("named_server.json", R"({"devices": [
    {"data_id": 3, "port": ")" + named + R"(",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
      "link": {"slave": 3, "timeout_ms": 3000}}}]})");
  const Outcome outcome = Bench("run " + config + " --rounds 2 --interval 0");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("dev 3: rounds 2, readings 2"));
  EXPECT_EQ(sim.Interrupt(), 0);
}

// A loopback listener whose accept queue can be filled, so that it answers
// no further SYN: a serial server gone silent, without leaving loopback.
class SilentServer {
 public:
  SilentServer() {
    // A backlog of none: one connection waiting to be accepted fills it.
    listener_ = LoopbackListener(0, port_);
  }
  ~SilentServer() {
    for (const int fd : {listener_, accepted_, filler_}) {
      if (fd >= 0) ::close(fd);
    }
  }
  SilentServer(const SilentServer&) = delete;
  SilentServer& operator=(const SilentServer&) = delete;

  int port() const { return port_; }
  // Takes the next connection, waiting at most 30 s for it.
  bool Accept() {
    if (!Queued()) return false;
    accepted_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return accepted_ >= 0;
  }
  // Fills the accept queue, then drops the accepted connection: its client
  // sees the line close, and every SYN after is left unanswered.
  bool GoSilent() {
    filler_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port_));
    if (::connect(filler_, Raw(&address), sizeof address) != 0) return false;
    if (!Queued()) return false;
    ::close(accepted_);
    accepted_ = -1;
    return true;
  }

 private:
  static sockaddr* Raw(sockaddr_in* address) {
    return reinterpret_cast<sockaddr*>(address);
  }
  bool Queued() const {
    pollfd in{listener_, POLLIN, 0};
    return ::poll(&in, 1, 30000) == 1;
  }

  int listener_ = -1;
  int accepted_ = -1;
  int filler_ = -1;
  int port_ = 0;
};

TEST(SerialServer, SilentServerBeingReconnectedHoldsUpNoOtherBus) {
  SilentServer server;
  const std::string address =
      "tcp://127.0.0.1:" + std::to_string(server.port());
  const std::string config = TempFile("silent_server.json", R"({"devices": [
    {"data_id": 1, "port": ")" + address + R"(",
     "settings": {"appSetting": {"b_mode": 4}, "link": {"timeout_ms": 300}}},
    {"data_id": 2, "port": "emulated",
     "settings": {"appSetting": {"b_mode": 4}},
     "emulator": {"temperature": 21}}]})");
  Child bench({SENSOR_BENCH_PATH, "run", config, "--rounds", "0"});
  ASSERT_TRUE(server.Accept());
  ASSERT_TRUE(server.GoSilent());
  // The line closes, the bus waits its back-off, and the reconnect's SYN
  // goes unanswered until the connect's deadline.
  std::string seen;
  std::string failure;
  const auto limit =
      std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (failure.empty() && std::chrono::steady_clock::now() < limit) {
    const std::string line = bench.Line();
    if (line.empty()) break;
    seen += line;
    if (line.find("reopening " + address + " failed") != std::string::npos) {
      failure = line;
    }
  }
  bench.Interrupt();
  const std::string rest = bench.Rest();
  ASSERT_THAT(seen, HasSubstr("dev 1  port " + address + " failed: "));
  EXPECT_THAT(failure, HasSubstr(": cannot connect to " + address +
                                 ": Connection timed out; next attempt in "));
  EXPECT_THAT(seen, HasSubstr("dev 2  reading"));
  // The emulated sensor's rounds, a second apart, kept their time all
  // through the seconds the connect took.
  EXPECT_THAT(rest, HasSubstr("slipped rounds 0,")) << seen << rest;
}

TEST(SerialServer, UnreachableServerFailsItsDevicesAlone) {
  const std::string config = TempFile("no_server.json", R"({"devices": [
    {"data_id": 1, "port": "tcp://127.0.0.1:1", "settings": {}},
    {"data_id": 2, "port": "modbus-tcp://127.0.0.1", "settings": {}},
    {"data_id": 3, "settings": {"appSetting": {"sim": 1, "b_mode": 4}}}]})");
  const Outcome outcome = Bench("run " + config + " --rounds 1 --interval 0");
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_THAT(
      outcome.output,
      HasSubstr("dev 1  port failed: cannot connect to tcp://127.0.0.1:1"));
  EXPECT_THAT(outcome.output, HasSubstr("dev 2  port failed: "
                                        "modbus-tcp://127.0.0.1 has no port"));
  EXPECT_THAT(outcome.output, HasSubstr("dev 3  reading"));
}

}  // namespace
