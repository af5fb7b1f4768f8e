// sensor-bench check states every line's budget of the interval run will
// poll at: its wire time and the answer timeouts a round absorbs; it warns
// where a single timeout makes the round slip and fails a line whose wire
// time alone exceeds the interval, or an emulated bus run cannot make. The
// configs name ports that need not exist: check opens none.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::Contains;
using ::testing::HasSubstr;
using ::testing::Not;

// `count` sensors of one version on `port`, with `link` members besides the
// slave address and, for an emulated port, an emulator profile.
struct Sensors {
  std::string port;
  int count;
  int version = 1;
  // Pasted as text into the link object, so it holds bare JSON members without braces or a
  // trailing comma, such as "timeout_ms": 100; Config adds the comma before the slave address.
  std::string link{};
  // Unlike link this is a whole JSON value with its own braces, and when it is empty the device
  // gets no emulator member at all.
  std::string emulator{};
};

// A config of the groups in order, data ids from 1 and slave addresses
// from 1 on each port.
std::string Config(const std::string& name,
                   const std::vector<Sensors>& groups) {
  std::string devices;
  // Keyed by port and not by group, so two groups on one port go on counting: 19 sensors and then
  // 1 more on /dev/ttyUSB0 get addresses 1 to 19 and 20. A port not seen before starts from zero,
  // which the increment below turns into address 1.
  std::map<std::string, int> slaves;
  int id = 0;
  for (const Sensors& group : groups) {
    for (int i = 0; i < group.count; ++i) {
      // The id is still that of the previous device here, so only the first device of the config
      // goes without a comma. Ids run on across ports: after 60 sensors on one port, the first on
      // the next is dev 61.
      devices += std::string(id > 0 ? "," : "");
      devices +=
          R"({"data_id": )" + std::to_string(++id) + R"(, "port": ")" +
          group.port + R"(", "settings": {"appSetting": {"version": )" +
          std::to_string(group.version) + R"(, "b_mode": 2}, "link": {)" +
          group.link + (group.link.empty() ? "" : ", ") + R"("slave": )" +
          std::to_string(++slaves[group.port]) + "}}" +
          (group.emulator.empty() ? "" : R"(, "emulator": )" + group.emulator) +
          "}";
    }
  }
  return TempFile(name, R"({"devices": [)" + devices + "]}");
}

// The line ends are taken off, so an expected line is written without its newline, and a final
// newline adds no empty line.
std::vector<std::string> OutputLines(const std::string& output) {
  std::vector<std::string> lines;
  std::istringstream in(output);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// One run of check and what must come of it. The expected lines may be a part of the output, and
// their order is not checked.
struct BudgetCase {
  const char* what;
  std::vector<Sensors> sensors;
  std::string options;  // after the config
  int exit_code;
  std::vector<std::string> lines;  // whole lines of the output
  // Chosen by how much may be said: "slip" bars both the warning and the failure, "rounds will
  // slip" bars the failure but allows the single-timeout warning, and ": warning: " allows a
  // failed line but no warning. It must not be empty, since every string contains the empty one.
  std::string absent;              // a text the output does not hold
};

// A version-1 round is 25.0 ms of the line at 9600 8N1 (12.5 ms at 19200),
// the silences after its request and its answer included; version 5 reads
// its two registers with two requests, 45.8 ms.
TEST(BenchCheckBudget, EveryLineStatesItsBudgetAndWhatCannotFitFails) {
  const std::string kTimeout100 = R"("timeout_ms": 100)";
  // The absorbed timeouts are what the interval leaves after the wire time, divided by the longest
  // timeout and rounded down. Twenty version-1 sensors take 20 x 25.0 = 500 ms, which leaves 500
  // ms, so 5 timeouts of 100 ms but none of 600 ms. Twenty of version 5 take 20 x 45.8, about 917
  // ms, and the 83 ms left hold one timeout of 50 ms.
  const BudgetCase kCases[] = {
      {"fits, with room for five timeouts",
       {{"/dev/ttyUSB0", 20, 1, kTimeout100}},
       "",
       0,
       {"line /dev/ttyUSB0: 20 sensors at 9600 baud, wire time 500 ms of each "
        "1,000 ms; a round absorbs 5 answer timeouts of 100 ms",
        "check: 0 warning(s), 0 device(s) fail InitSetting"},
       "slip"},
      {"fits only while every sensor answers: the default timeout of 1 s",
       {{"/dev/ttyUSB0", 19}},
       "",
       0,
       {"line /dev/ttyUSB0: 19 sensors at 9600 baud, wire time 475 ms of each "
        "1,000 ms; a round absorbs 0 answer timeouts of 1,000 ms",
        "dev 1: warning: line /dev/ttyUSB0: a single answer timeout makes the "
        "round slip: 475 ms on the wire and a timeout of 1,000 ms are more "
        "than the interval of 1,000 ms",
        "check: 1 warning(s), 0 device(s) fail InitSetting"},
       "rounds will slip"},
      {"the line's longest answer timeout is the one that counts",
       {{"/dev/ttyUSB0", 19, 1, kTimeout100},
        {"/dev/ttyUSB0", 1, 1, R"("timeout_ms": 600)"}},
       "",
       0,
       {"line /dev/ttyUSB0: 20 sensors at 9600 baud, wire time 500 ms of each "
        "1,000 ms; a round absorbs 0 answer timeouts of 600 ms"},
       "rounds will slip"},
      {"a two-request version takes two transactions a round",
       {{"/dev/ttyUSB0", 20, 5, R"("timeout_ms": 50)"}},
       "",
       0,
       {"line /dev/ttyUSB0: 20 sensors at 9600 baud, wire time 917 ms of each "
        "1,000 ms; a round absorbs 1 answer timeout of 50 ms"},
       ": warning: "},
      {"cannot fit at its baud rate: exit 1",
       {{"/dev/ttyUSB0", 100, 1, R"("baud": 19200)"}},
       "",
       1,
       {"line /dev/ttyUSB0: 100 sensors at 19200 baud, wire time 1,250 ms of "
        "each 1,000 ms; a round absorbs 0 answer timeouts of 1,000 ms",
        "check: line /dev/ttyUSB0: 100 sensors at 19200 baud need 1,250 ms on "
        "the wire of each 1,000 ms: rounds will slip",
        "check: 0 warning(s), 0 device(s) fail InitSetting, 1 line(s) fail"},
       ": warning: "},
      {"a Modbus TCP gateway: its timeouts only",
       {{"modbus-tcp://10.0.0.9:502", 60, 1, kTimeout100}},
       "",
       0,
       {"line modbus-tcp://10.0.0.9:502: 60 sensors behind a Modbus TCP "
        "gateway, wire time not known (the gateway's serial side); a round "
        "absorbs 10 answer timeouts of 100 ms"},
       "slip"},
      {"a Modbus TCP gateway whose timeout is longer than the interval",
       {{"modbus-tcp://10.0.0.9:502", 2, 1, R"("timeout_ms": 1500)"}},
       "",
       0,
       {"dev 1: warning: line modbus-tcp://10.0.0.9:502: a single answer "
        "timeout makes the round slip: a timeout of 1,500 ms is more than the "
        "interval of 1,000 ms"},
       "rounds will slip"},
      {"one paced sensor paces its whole emulated bus, as a real line",
       {{"emulated:room", 1, 1, "", R"({"paced": true})"},
        {"emulated:room", 59}},
       "",
       1,
       {"line emulated:room: 60 sensors at 9600 baud (paced), wire time 1,500 "
        "ms of each 1,000 ms; a round absorbs 0 answer timeouts of 1,000 ms",
        "check: line emulated:room: 60 sensors at 9600 baud (paced) need 1,500 "
        "ms on the wire of each 1,000 ms: rounds will slip"},
       ": warning: "},
      {"emulated lines that are not paced take no wire time",
       {{"emulated:room", 60}, {"emulated", 1}},
       "",
       0,
       {"line emulated:room: 60 sensors, no wire time (emulated, not paced); "
        "a round absorbs 1 answer timeout of 1,000 ms",
        "line emulated (dev 61): 1 sensor, no wire time (emulated, not "
        "paced); a round absorbs 1 answer timeout of 1,000 ms",
        "check: 0 warning(s), 0 device(s) fail InitSetting"},
       "slip"},
      {"--interval 2 gives sixty sensors room",
       {{"/dev/ttyUSB0", 60, 1, kTimeout100}},
       "--interval 2",
       0,
       {"line /dev/ttyUSB0: 60 sensors at 9600 baud, wire time 1,500 ms of "
        "each 2,000 ms; a round absorbs 5 answer timeouts of 100 ms"},
       "slip"},
      {"--interval 0.4 leaves twenty sensors none",
       {{"/dev/ttyUSB0", 20, 1, kTimeout100}},
       "--interval 0.4",
       1,
       {"check: line /dev/ttyUSB0: 20 sensors at 9600 baud need 500 ms on the "
        "wire of each 400 ms: rounds will slip"},
       ": warning: "},
      {"--interval 0 polls back to back: the wire time only, no verdict",
       {{"/dev/ttyUSB0", 60}},
       "--interval 0",
       0,
       {"line /dev/ttyUSB0: 60 sensors at 9600 baud, wire time 1,500 ms a "
        "round, polled back to back",
        "check: 0 warning(s), 0 device(s) fail InitSetting"},
       "slip"},
  };
  // The trace puts the case's description into each failure below. The checks are EXPECTs, so one
  // wrong case does not keep the later ones from running.
  for (const BudgetCase& c : kCases) {
    SCOPED_TRACE(c.what);
    // The options come after the config's path and are split off by a space, so a case without
    // options only leaves a trailing blank.
    const Outcome check = Bench(
        "check " + Config("check_budget.json", c.sensors) + " " + c.options);
    EXPECT_EQ(check.exit_code, c.exit_code) << check.output;
    const std::vector<std::string> lines = OutputLines(check.output);
    for (const std::string& line : c.lines) {
      // Contains compares whole elements, so a line with extra text before or after the expected
      // words does not match, as it would in a search of the raw output.
      EXPECT_THAT(lines, Contains(line)) << check.output;
    }
    EXPECT_THAT(check.output, Not(HasSubstr(c.absent)));
  }
}

// No --interval is given, so this holds check to its default of one second: 60 x 25.0 ms is 1,500
// ms of wire time. The config has no timeout either, and the failure has to come from the wire
// time alone.
TEST(BenchCheckBudget, SixtyVersionOneSensorsOnOne9600BaudLineFailAtOneSecond) {
  const Outcome check =
      Bench("check " + Config("check_sixty.json", {{"/dev/ttyUSB0", 60}}));
  EXPECT_EQ(check.exit_code, 1) << check.output;
  EXPECT_THAT(check.output, HasSubstr("rounds will slip"));
}

TEST(BenchCheckBudget, TheIntervalIsReadAsRunReadsIt) {
  const std::string config =
      Config("check_interval.json", {{"/dev/ttyUSB0", 1}});
  // One value just above the range, one below it and one that is no number; each message quotes
  // the value as it was typed.
  const std::pair<const char*, const char*> kValues[] = {
      {"3601", "--interval: '3601' is out of range (0 to 3600)"},
      {"-1", "--interval: '-1' is out of range (0 to 3600)"},
      {"soon", "--interval: 'soon' is not a number"},
  };
  for (const auto& [value, error] : kValues) {
    // Both commands must refuse the value in the same words, so that an interval check accepts is
    // one that run accepts too.
    for (const char* command : {"check ", "run "}) {
      const Outcome outcome = Bench(command + config + " --interval " + value);
      // Exit 2 stands for arguments or files that cannot be used, apart from the exit 1 of a
      // config that was read and then failed.
      EXPECT_EQ(outcome.exit_code, 2) << command << value;
      EXPECT_THAT(outcome.output, HasSubstr(error)) << command << value;
    }
  }
}

// Run cannot make an emulated bus with two sensors at one address and fails
// its line; check fails the config for the same reason. On a real line the
// two would read one sensor's answers, which check warns of.
TEST(BenchCheckBudget,
     TwoSensorsAtOneAddressOfAnEmulatedBusFailAsRunFailsThem) {
  // Dev 2 at address 4 sits between the two that clash, so the message has to name dev 1 and dev 3
  // and not merely neighbours in the list. The two also differ in version, 1 and 11: the address
  // alone makes the clash.
  const std::string twice = TempFile("check_twice.json", R"({"devices": [
    {"data_id": 1, "port": "emulated:room", "settings": {
      "appSetting": {"version": 1, "b_mode": 2}, "link": {"slave": 3}}},
    {"data_id": 2, "port": "emulated:room", "settings": {
      "appSetting": {"version": 1, "b_mode": 2}, "link": {"slave": 4}}},
    {"data_id": 3, "port": "emulated:room", "settings": {
      "appSetting": {"version": 11, "b_mode": 2}, "link": {"slave": 3}}}]})");
  const Outcome check = Bench("check " + twice);
  EXPECT_EQ(check.exit_code, 1) << check.output;
  EXPECT_THAT(check.output,
              HasSubstr("check: run fails line emulated:room: two sensors at "
                        "slave address 3 (dev 1 and dev 3)\n"));
  // The clash is counted as a failed line in the closing summary, not as a warning or a failing
  // device.
  EXPECT_THAT(check.output, HasSubstr(", 1 line(s) fail\n"));
  // One round without a wait is enough, since the bus already fails when it is made. Its message
  // has the same reason and address as check's but does not name the devices.
  const Outcome run = Bench("run " + twice + " --rounds 1 --interval 0");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_THAT(run.output,
              HasSubstr("port failed: two sensors at slave address 3\n"));

  // The same two devices on a real port. Only the port differs in kind, so it alone turns the
  // failure into a warning, and check exits 0.
  const std::string wired = TempFile("check_twice_wired.json", R"({"devices": [
    {"data_id": 1, "port": "/dev/ttyUSB0", "settings": {
      "appSetting": {"version": 1, "b_mode": 2}, "link": {"slave": 3}}},
    {"data_id": 3, "port": "/dev/ttyUSB0", "settings": {
      "appSetting": {"version": 11, "b_mode": 2}, "link": {"slave": 3}}}]})");
  const Outcome warned = Bench("check " + wired);
  EXPECT_EQ(warned.exit_code, 0) << warned.output;
  EXPECT_THAT(warned.output,
              HasSubstr("dev 3: warning: slave 3 on /dev/ttyUSB0 is dev 1's "
                        "too: both would read one sensor's answers\n"));
}

}  // namespace
