// Sensors behind a serial server on loopback: raw RTU over TCP and Modbus
// TCP, both served by sensor-sim and polled by sensor-bench run as one bus.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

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
