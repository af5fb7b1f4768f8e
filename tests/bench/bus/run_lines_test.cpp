// What a run says about each answer: the raw registers beside the reading,
// exception responses by code and name, and the CSV file of the events.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

// Two sensors on one line: a version-1 sensor where the config says so, and
// a version-13 sensor where the config expects version 1: it answers the
// version-1 read with exception 02, as a real sensor would.
TEST(RunLinesOverPty, RawRegistersExceptionsByNameAndTheCsvFile) {
  const std::string bus = TempFile("lines_bus.json", R"({"sensors": [
    {"slave": 1, "version": 1, "profile": {"temperature": 25, "humidity": 45.5}},
    {"slave": 2, "version": 13}]})");
  Child sim({SENSOR_SIM_PATH, "--bus", bus});
  const std::string path = SimPath(sim);
  ASSERT_FALSE(path.empty());
  const std::string config =
      TempFile("lines.json", R"({"devices": [
    {"data_id": 1, "port": ")" + path +
                                 R"(", "settings": {"appSetting": {"b_mode": 4},
      "link": {"slave": 1, "timeout_ms": 3000}}},
    {"data_id": 2, "port": ")" + path +
                                 R"(", "settings": {"appSetting": {"b_mode": 4},
      "link": {"slave": 2, "timeout_ms": 3000}}}]})");
  const std::string csv = ::testing::TempDir() + "lines.csv";
  const Outcome outcome =
      Bench("run " + config + " --rounds 2 --interval 0 --raw --csv " + csv);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  // The sensor's own values beside its registers, before calibration.
  EXPECT_THAT(outcome.output, HasSubstr("dev 1  raw  holding 1..2: 6500 4550 = "
                                        "25.00 C, 45.50 %RH"));
  EXPECT_THAT(outcome.output, HasSubstr("dev 2  raw  holding 1: exception 02"));
  EXPECT_THAT(outcome.output,
              HasSubstr("dev 2  exception response (round 2): 02 illegal data "
                        "address"));
  EXPECT_THAT(outcome.output, HasSubstr("dev 2: rounds 2, readings 0, "
                                        "timeouts 0, bad frames 0, late "
                                        "frames 0, exceptions 2"));

  const std::vector<std::string> rows = Lines(csv);
  ASSERT_EQ(rows.size(), 5u);  // the header and two rows per device
  EXPECT_EQ(rows[0],
            "time,device,temperature,humidity,registers,event,signal,value,"
            "alarm,level,limit,sensor_temperature,late_ms,exception");
  int readings = 0;
  int exceptions = 0;
  for (size_t i = 1; i < rows.size(); ++i) {
    const std::string row = rows[i].substr(rows[i].find(',') + 1);
    readings += row == "1,25.00,45.50,holding 1..2: 6500 4550,reading,,,,,,,,";
    exceptions += row == "2,,,holding 1: exception 02,exception 02,,,,,,,,02";
  }
  EXPECT_EQ(readings, 2);
  EXPECT_EQ(exceptions, 2);
  EXPECT_EQ(sim.Interrupt(), 0);
}

}  // namespace

namespace {

// One read without a config: registers, reading, response time; exit 1 when
// the sensor gave no reading.
TEST(ReadOverPty, OneReadShowsRegistersReadingAndResponseTime) {
  Child sim({SENSOR_SIM_PATH, "--sensor-version", "11", "--slave", "4",
             "--temperature", "21.5", "--humidity", "40"});
  const std::string path = SimPath(sim);
  ASSERT_FALSE(path.empty());
  const Outcome good = Bench("read " + path + " --sensor-version 11 --slave 4");
  EXPECT_EQ(good.exit_code, 0) << good.output;
  EXPECT_THAT(good.output,
              HasSubstr("raw  holding 600..605: 0 16812 0 16928 0 0"));
  EXPECT_THAT(good.output, HasSubstr("reading  v11 mode 4   21.50 C   40.00"));
  EXPECT_THAT(good.output, HasSubstr("answered in "));

  const Outcome wrong_version =
      Bench("read " + path + " --sensor-version 13 --slave 4");
  EXPECT_EQ(wrong_version.exit_code, 1) << wrong_version.output;
  EXPECT_THAT(wrong_version.output, HasSubstr("02 illegal data address"));
  const Outcome wrong_slave =
      Bench("read " + path + " --sensor-version 11 --slave 5 --timeout-ms 200");
  EXPECT_EQ(wrong_slave.exit_code, 1) << wrong_slave.output;
  EXPECT_THAT(wrong_slave.output, HasSubstr("no answer within 200 ms"));
  EXPECT_EQ(Bench("read " + path).exit_code, 2);  // no version
  EXPECT_EQ(sim.Interrupt(), 0);
}

}  // namespace
