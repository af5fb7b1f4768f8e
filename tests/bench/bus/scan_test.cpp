// sensor-bench scan against an emulated bus of several versions and
// addresses: every sensor found, its version ranked first among those whose
// values fit, a config entry ready to paste; Ctrl-C stops with what it found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;
using ::testing::Not;

const char* const kBus = R"({"sensors": [
  {"slave": 3, "version": 1, "profile": {"temperature": 25, "humidity": 45.5}},
  {"slave": 5, "version": 4, "profile": {"temperature": -12.5, "humidity": 47.5}},
  {"slave": 10, "version": 11, "profile": {"temperature": 21.3, "humidity": 40.7}},
  {"slave": 12, "version": 13, "profile": {"temperature": 18.5, "humidity": 50}}]})";

TEST(ScanOverPty, FindsEachSensorAndRanksItsVersionFirst) {
  Child sim({SENSOR_SIM_PATH, "--bus", TempFile("scan_bus.json", kBus)});
  const std::string path = SimPath(sim);
  ASSERT_FALSE(path.empty());
  const Outcome outcome = Bench("scan " + path + " --slaves 1-12 --bauds 9600");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const std::pair<int, int> kFound[] = {{3, 1}, {5, 4}, {10, 11}, {12, 13}};
  for (const auto& [slave, version] : kFound) {
    const std::string head = "slave " + std::to_string(slave) +
                             " at 9600 baud, parity N:\n  version " +
                             std::to_string(version) + ": ";
    EXPECT_THAT(outcome.output, HasSubstr(head)) << outcome.output;
    EXPECT_THAT(
        outcome.output,
        HasSubstr("{\"data_id\":" + std::to_string(slave) + ",\"port\":\"" +
                  path + "\",\"settings\":{\"appSetting\":{\"version\":" +
                  std::to_string(version) +
                  "},\"link\":{\"baud\":9600,\"parity\":\"N\","
                  "\"slave\":" +
                  std::to_string(slave) + "}}}"));
  }
  // Values as the sensors hold them, and no sensor where there is none.
  EXPECT_THAT(outcome.output, HasSubstr("version 4: -12.50 C, 47.50 %RH"));
  EXPECT_THAT(outcome.output, HasSubstr("version 11: 21.30 C, 40.70 %RH"));
  EXPECT_THAT(outcome.output, Not(HasSubstr("slave 4 ")));
  EXPECT_THAT(outcome.output, HasSubstr("scan: 4 sensor(s) found"));
  // Nothing at these addresses: exit 1.
  EXPECT_EQ(Bench("scan " + path + " --slaves 6-7 --bauds 9600").exit_code, 1);
  EXPECT_EQ(Bench("scan " + path + " --slaves 0-300").exit_code, 2);
  EXPECT_EQ(sim.Interrupt(), 0);
}

TEST(ScanOverPty, CtrlCStopsWithWhatWasFound) {
  Child sim({SENSOR_SIM_PATH, "--bus", TempFile("scan_stop_bus.json", kBus)});
  const std::string path = SimPath(sim);
  ASSERT_FALSE(path.empty());
  Child scan({SENSOR_BENCH_PATH, "scan", path});
  std::string seen;
  while (seen.find("settings: ") == std::string::npos) {
    const std::string line = scan.Line();
    ASSERT_FALSE(line.empty()) << seen;
    seen += line;
  }
  EXPECT_EQ(scan.Interrupt(), 0);
  EXPECT_THAT(scan.Rest(), HasSubstr("found before it was stopped"));
  EXPECT_EQ(sim.Interrupt(), 0);
}

}  // namespace
