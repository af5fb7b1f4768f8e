// The bench tools against Modbus software written elsewhere: Debian's
// mbpoll reads every register version of sensor-sim, and sensor-bench reads
// two sensors that pymodbus serves on one line (its own framer, datastore
// and CRC) and behind a Modbus TCP gateway of its own.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "tests/bench/tool_runner.h"
#include "tools/sensor-sim/register_layout.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

constexpr double kTemperature = -12.5;
constexpr double kHumidity = 47.5;

std::string FirstLine(Child& child) {
  std::string line = child.Line();
  if (!line.empty()) line.pop_back();
  return line;
}

// mbpoll's "[600]: \t16812" lines as address -> value.
std::map<int, int> Registers(const std::string& output) {
  std::map<int, int> out;
  const std::regex row(R"(\[(\d+)\]:\s+(-?\d+))");
  for (auto it = std::sregex_iterator(output.begin(), output.end(), row);
       it != std::sregex_iterator(); ++it) {
    out[std::stoi((*it)[1])] = std::stoi((*it)[2]);
  }
  return out;
}

std::string Mbpoll(const std::string& path, int slave, int function, int start,
                   int count) {
  return "-m rtu -b 9600 -P none -a " + std::to_string(slave) + " -t " +
         (function == 0x04 ? "3" : "4") + " -0 -r " + std::to_string(start) +
         " -c " + std::to_string(count) + " -1 -o 5 " + path;
}

TEST(Interop, MbpollReadsEveryRegisterVersion) {
  // One sensor of each register version, at the version's number.
  std::string sensors;
  for (int version = 1; version <= 13; ++version) {
    if (sensor_sim::LayoutOf(version) == nullptr) continue;
    sensors +=
        std::string(sensors.empty() ? "" : ",") +
        "{\"slave\": " + std::to_string(version) +
        ", \"version\": " + std::to_string(version) +
        ", \"profile\": {\"temperature\": " + std::to_string(kTemperature) +
        ", \"humidity\": " + std::to_string(kHumidity) + "}}";
  }
  Child sim({SENSOR_SIM_PATH, "--bus",
             TempFile("interop_bus.json", "{\"sensors\": [" + sensors + "]}")});
  const std::string path = FirstLine(sim);
  ASSERT_FALSE(path.empty());
  for (int version = 1; version <= 13; ++version) {
    const sensor_sim::RegisterLayout* layout = sensor_sim::LayoutOf(version);
    if (layout == nullptr) continue;
    uint16_t expected[1024] = {};
    sensor_sim::Encode(*layout, {kTemperature, kHumidity, false}, expected);
    const Outcome outcome =
        Tool(MBPOLL_PATH,
             Mbpoll(path, version, layout->function, layout->round_start,
                    layout->register_count),
             Runs::kOnBuildMachine);
    ASSERT_EQ(outcome.exit_code, 0) << "v" << version << "\n" << outcome.output;
    const std::map<int, int> registers = Registers(outcome.output);
    ASSERT_EQ(registers.size(), layout->register_count) << outcome.output;
    for (const auto& [address, value] : registers) {
      // mbpoll prints 16-bit registers signed or unsigned as it likes.
      EXPECT_EQ(static_cast<uint16_t>(value), expected[address])
          << "v" << version << " register " << address;
    }
  }
  // Outside the map the sensor says so, and mbpoll understands it.
  const Outcome outside =
      Tool(MBPOLL_PATH, Mbpoll(path, 1, 0x03, 100, 2), Runs::kOnBuildMachine);
  EXPECT_NE(outside.exit_code, 0);
  EXPECT_THAT(outside.output, HasSubstr("Illegal data address"));
  EXPECT_EQ(sim.Interrupt(), 0);
}

// sensor-bench reads the two sensors pymodbus serves at `path` (slaves 1
// and 11, versions 1 and 11), every round.
void ExpectBenchReadsPymodbusSlaves(const std::string& path) {
  const std::string config = TempFile(
      "pymodbus.json",
      R"({"devices": [
    {"data_id": 1, "port": ")" +
          path +
          R"(", "settings": {"appSetting": {"version": 1, "b_mode": 4},
      "link": {"slave": 1, "timeout_ms": 5000}}},
    {"data_id": 11, "port": ")" +
          path +
          R"(", "settings": {"appSetting": {"version": 11, "b_mode": 4},
      "link": {"slave": 11, "timeout_ms": 5000}}}]})");
  const Outcome outcome = Bench("run " + config + " --rounds 3 --interval 0");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_THAT(outcome.output,
              HasSubstr("dev 1  reading  v1 mode 4   25.50 C   45.00 %RH"));
  EXPECT_THAT(outcome.output,
              HasSubstr("dev 11  reading  v11 mode 4   21.30 C   40.70 %RH"));
  for (const char* dev : {"dev 1: ", "dev 11: "}) {
    EXPECT_THAT(outcome.output,
                HasSubstr(std::string(dev) +
                          "rounds 3, readings 3, timeouts 0, bad frames 0"));
  }
}

TEST(Interop, BenchReadsTwoPymodbusSlavesThroughOnePort) {
  Child server({PYTHON3_PATH, PYMODBUS_SENSORS, "25.5", "45", "21.3", "40.7"},
               Runs::kOnBuildMachine);
  const std::string path = FirstLine(server);
  ASSERT_FALSE(path.empty());
  ExpectBenchReadsPymodbusSlaves(path);
}

// pymodbus frames each request by its header's length, as a gateway does:
// a wrong length or a CRC sent along would leave it misreading every
// request after the first.
TEST(Interop, BenchReadsTwoPymodbusSlavesBehindAModbusTcpGateway) {
  Child server({PYTHON3_PATH, PYMODBUS_SENSORS, "--modbus-tcp", "25.5", "45",
                "21.3", "40.7"},
               Runs::kOnBuildMachine);
  const std::string address = FirstLine(server);
  ASSERT_THAT(address, ::testing::StartsWith("modbus-tcp://127.0.0.1:"));
  ExpectBenchReadsPymodbusSlaves(address);
}

}  // namespace
