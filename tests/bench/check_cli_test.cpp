// sensor-bench check as a site runs it: it fails a config that run refuses,
// and files that are no regular file (a FIFO, a device that never ends, a
// folder) are refused at once with their reason, never waited on or read
// without end.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;
using ::testing::Not;

TEST(BenchCheck, FailsAConfigThatRunRefuses) {
  // The first entry has no slave address and the second has address 2, so the baud rate is the
  // conflict that must be reported. The message has to name both devices and both rates, in the
  // config's order.
  const std::string config = TempFile("check_mixed.json", R"({"devices": [
    {"data_id": 4, "port": "/dev/ttyUSB0", "settings": {
      "appSetting": {"version": 1, "b_mode": 2}, "link": {"baud": 9600}}},
    {"data_id": 9, "port": "/dev/ttyUSB0", "settings": {
      "appSetting": {"version": 1, "b_mode": 2},
      "link": {"baud": 19200, "slave": 2}}}]})");
  const Outcome check = Bench("check " + config);
  EXPECT_EQ(check.exit_code, 1) << check.output;
  EXPECT_THAT(check.output,
              HasSubstr("check: run refuses this config: dev 4 and dev 9 "
                        "share /dev/ttyUSB0 but their link settings differ: "
                        "baud 9600 and 19200"));
  // The same line at one setting is a config run takes.
  const std::string agreed = TempFile("check_agreed.json", R"({"devices": [
    {"data_id": 4, "port": "/dev/ttyUSB0", "settings": {
      "appSetting": {"version": 1, "b_mode": 2}, "link": {"baud": 9600}}},
    {"data_id": 9, "port": "/dev/ttyUSB0", "settings": {
      "appSetting": {"version": 1, "b_mode": 2},
      "link": {"baud": 9600, "slave": 2}}}]})");
  // Only the baud rate of dev 9 has changed from the config above, which shows that the refusal
  // came from the rates and not from two devices sharing a port.
  EXPECT_EQ(Bench("check " + agreed).exit_code, 0);
}

TEST(BenchCheck, ARuleFileThatIsAFifoIsRefusedAtOnce) {
  // The rule file is looked for in the ini folder beside the config and is named by the data id,
  // hence 7.ini for the device with data_id 7. The folder has to exist before the FIFO and the
  // config can be put there.
  const std::filesystem::path site =
      std::filesystem::path(::testing::TempDir()) / "check_fifo_site";
  std::filesystem::create_directories(site / "ini");
  const std::string fifo = (site / "ini" / "7.ini").string();
  // mkfifo fails if the path exists, so a FIFO left by an earlier run of the test is removed
  // first.
  std::filesystem::remove(fifo);
  // Nothing ever opens this FIFO for writing, so a plain blocking open for reading would wait
  // forever. The tool has to look at the file's type first, or this test would hang and not just
  // fail.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string config =
      TempFile("check_fifo_site/bench.json", R"({"devices": [
    {"data_id": 7, "settings": {"appSetting": {"version": 1, "sim": 1}}}]})");
  const Outcome check = Bench("check " + config);
  // A bad rule file fails the check with exit 1, as the config itself could be read. A config of
  // the wrong file type gives exit 2, as the next test shows.
  EXPECT_EQ(check.exit_code, 1) << check.output;
  EXPECT_THAT(check.output, HasSubstr("a FIFO, not a regular file"));
}

TEST(BenchCheck, AConfigOrProfileThatIsNoRegularFileIsRefusedWithItsReason) {
  // TempDir ends with a slash, so the name can be appended directly.
  const std::string fifo = ::testing::TempDir() + "check_config.fifo";
  std::filesystem::remove(fifo);
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const std::string folder = ::testing::TempDir() + "check_config_folder";
  std::filesystem::create_directories(folder);
  // Names the program as well as its arguments, because the same rule is tested on sensor-bench
  // and on sensor-sim.
  struct Case {
    const char* tool;
    std::string arguments;
    std::string message;
  };
  // Each kind would go wrong in its own way if simply opened and read: /dev/zero has no end, a
  // FIFO without a writer blocks the open, and a folder gives the system's own error, which is why
  // its message reads differently from the others.
  const Case kCases[] = {
      {SENSOR_BENCH_PATH, "check /dev/zero",
       "cannot read config /dev/zero: not a regular file"},
      {SENSOR_BENCH_PATH, "check " + fifo,
       "cannot read config " + fifo + ": not a regular file"},
      {SENSOR_BENCH_PATH, "check " + folder,
       "cannot read config " + folder + ": Is a directory"},
      {SENSOR_SIM_PATH, "--profile /dev/zero",
       "cannot read profile /dev/zero: not a regular file"},
      {SENSOR_SIM_PATH, "--bus " + fifo,
       "cannot read bus file " + fifo + ": not a regular file"},
  };
  for (const Case& c : kCases) {
    const Outcome outcome = Tool(c.tool, c.arguments);
    // The same exit code is expected of both tools for an input file they cannot read.
    EXPECT_EQ(outcome.exit_code, 2) << c.arguments << "\n" << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(c.message)) << c.arguments;
  }
}

// `count` version-1 sensors on `port`, each at its own address.
std::string Line(const std::string& name, const std::string& port, int count) {
  // The slave address doubles as the data id, so the first device is dev 1, which is the one the
  // line's warning is reported under. No baud rate or timeout is set, so the defaults count: 9600
  // baud and 1,000 ms.
  std::string devices;
  for (int slave = 1; slave <= count; ++slave) {
    devices += std::string(slave > 1 ? "," : "") + R"({"data_id": )" +
               std::to_string(slave) + R"(, "port": ")" + port +
               R"(", "settings": {"appSetting": {"version": 1, "b_mode": 2},
                 "link": {"slave": )" +
               std::to_string(slave) + "}}}";
  }
  return TempFile(name, R"({"devices": [)" + devices + "]}");
}

// A version-1 round is 25.0 ms of the line at 9600 8N1, the silences
// after its request and its answer included.
TEST(BenchCheck, WarnsWhenALinesRoundsDoNotFitTheInterval) {
  // 30 x 25.0 ms is 750 ms, which fits, but the 250 ms left are less than one timeout of 1,000 ms.
  // That is a warning only, so the exit code stays 0.
  const Outcome thirty =
      Bench("check " + Line("check_thirty.json", "/dev/ttyUSB0", 30));
  EXPECT_EQ(thirty.exit_code, 0) << thirty.output;
  EXPECT_THAT(thirty.output,
              HasSubstr("dev 1: warning: line /dev/ttyUSB0: a single answer "
                        "timeout makes the round slip: 750 ms on the wire and "
                        "a timeout of 1,000 ms are more than the interval of "
                        "1,000 ms\n"));
  const Outcome slow =
      Bench("check " + Line("check_fifty_two.json", "tcp://10.0.0.9:4001", 52));
  EXPECT_EQ(slow.exit_code, 1) << slow.output;
  EXPECT_THAT(slow.output,
              HasSubstr("check: line tcp://10.0.0.9:4001: 52 sensors at 9600 "
                        "baud need 1,300 ms on the wire of each 1,000 ms: "
                        "rounds will slip"));
  // Fewer sensors have room, and an emulated line takes no wire time.
  for (const std::string& arguments :
       {"check " + Line("check_nineteen.json", "/dev/ttyUSB0", 19),
        "check " + Line("check_emulated.json", "emulated:room", 52)}) {
    // Only the failure text is looked for, with the blanks that surround it in the message.
    // Nineteen sensors take 475 ms and still get the warning about a single timeout, so a test for
    // no warnings at all would fail here.
    const Outcome roomy = Bench(arguments);
    EXPECT_THAT(roomy.output, Not(HasSubstr(" baud need "))) << arguments;
  }
}

}  // namespace

// An entry scan could not settle is taken by neither check nor run, and
// what scan recorded of a sensor is carried into the trace as written.
TEST(BenchCheck, AnUnsettledEntryIsRefusedByCheckAndRun) {
  // Dev 1 carries a complete scan record and must not be held against the config; dev 2 alone is
  // unsettled. Its candidates and its settle command are what check has to repeat to the user.
  const std::string config = TempFile("check_unsettled.json", R"({"devices": [
    {"data_id": 1, "settings": {"appSetting": {"sim": 1, "b_mode": 4}},
     "commissioning": {"scanned": "2027-01-05 10:00:00", "answer_ms": 12.5,
       "reference": {"temperature": 22, "humidity": 45},
       "deviation": {"temperature": 0.4, "humidity": -1},
       "beyond_tolerance": false}},
    {"data_id": 2, "settings": {"appSetting": {"sim": 1, "b_mode": 4}},
     "unsettled": {"candidates": [2, 7], "why": "alike at room values",
       "settle": "sensor-bench scan /dev/ttyUSB0 --slaves 2"}}]})");
  const Outcome check = Bench("check " + config);
  EXPECT_EQ(check.exit_code, 1) << check.output;
  EXPECT_THAT(check.output,
              HasSubstr("dev 2: unsettled: versions 2 and 7 fit its answers; "
                        "settle it with: sensor-bench scan /dev/ttyUSB0 "
                        "--slaves 2"));
  EXPECT_THAT(check.output, HasSubstr(", 1 unsettled\n"));
  // Run gives exit 2 where check gives 1: it does not start with an unsettled entry in the config,
  // not even for the settled dev 1.
  const Outcome run = Bench("run " + config + " --rounds 1 --interval 0");
  EXPECT_EQ(run.exit_code, 2) << run.output;
  EXPECT_THAT(run.output, HasSubstr("unsettled entry: dev 2 (versions 2 and "
                                    "7)"));

  // Settled, the entry runs, and its record reaches the trace.
  const std::string settled = TempFile("check_settled.json", R"({"devices": [
    {"data_id": 1, "settings": {"appSetting": {"sim": 1, "b_mode": 4}},
     "commissioning": {"version_note": "3 and 10 read alike: 3 taken",
       "deviation": {"temperature": 0.5, "humidity": -1}}}]})");
  EXPECT_EQ(Bench("check " + settled).exit_code, 0);
  // Creates an empty file to have a path for the trace; run then writes to it.
  const std::string trace = TempFile("check_settled.trace", "");
  const Outcome ran =
      Bench("run " + settled + " --rounds 1 --interval 0 --trace " + trace);
  EXPECT_EQ(ran.exit_code, 0) << ran.output;
  std::string written;
  for (const std::string& line : Lines(trace)) written += line + "\n";
  // The config has version_note before deviation and temperature before humidity, but the trace
  // writes members sorted by name, so the expected text is in that order. 0.5 and -1 are exact in
  // binary, so they print as they were written.
  EXPECT_THAT(written,
              HasSubstr(R"("commissioning":{"deviation":{"humidity":-1,)"
                        R"("temperature":0.5},"version_note":)"));
}

TEST(BenchConfig, UnsettledAndCommissioningMembersAreReadStrictly) {
  // Each fragment breaks one rule: a value of the wrong type, a list that is empty or holds a
  // string, a deviation without its humidity, or a member that is not known. Unknown names are
  // refused and not skipped, so a misspelt member cannot go unnoticed.
  const std::pair<const char*, const char*> kEntries[] = {
      {R"("unsettled": [2, 7])", "\"unsettled\" must be an object"},
      {R"("unsettled": {"candidates": []})", "a list of versions"},
      {R"("unsettled": {"candidates": ["2"]})", "a list of versions"},
      {R"("unsettled": {"candidates": [2], "settle": 1})",
       "\"settle\" must be a string"},
      {R"("unsettled": {"candidates": [2], "guess": 2})",
       "unknown member \"guess\""},
      {R"("commissioning": 3)", "\"commissioning\" must be an object"},
      {R"("commissioning": {"answer_ms": "12"})",
       "\"answer_ms\" must be a number"},
      {R"("commissioning": {"deviation": {"temperature": 1}})",
       "\"deviation\" must be {"},
      {R"("commissioning": {"beyond_tolerance": 1})", "true or false"},
      {R"("commissioning": {"notes": "x"})", "unknown member \"notes\""},
  };
  for (const auto& [member, error] : kEntries) {
    // The entry has nothing but its data id and the member under test. Exit 2 shows that the
    // member is refused while the config is read, before any device is checked.
    const std::string config =
        std::string(R"({"devices": [{"data_id": 1, )") + member + "}]}";
    const Outcome outcome = Bench("check " + TempFile("member.json", config));
    EXPECT_EQ(outcome.exit_code, 2) << member;
    EXPECT_THAT(outcome.output, HasSubstr(error)) << member;
  }
}

// Text of the config on its way to the terminal: a port's name with a BEL,
// a SignalName with an escape sequence and a right-to-left override are
// shown escaped in check's warnings and budgets and in run's summary.
TEST(BenchTerminalText, ConfigTextIsShownEscaped) {
  const std::string config = TempFile("terminal_text.json", R"({"devices": [
    {"data_id": 1, "port": "emulated:bell\u0007room", "settings": {
      "appSetting": {"version": 1, "b_mode": 5},
      "thresholdSetting": {"t": {"ID": "9", "LowValue": 1,
        "SignalName": "\u001b]0;owned\u0007\u202etemp"}}}}]})");
  // Looks for the characters themselves as bytes: ESC, BEL and the three UTF-8 bytes of U+202E. It
  // is used on check and on run, since each prints the text by its own route.
  const auto expect_escaped = [](const Outcome& outcome) {
    for (const char* raw : {"\x1b", "\x07", "\xe2\x80\xae"}) {
      EXPECT_THAT(outcome.output, Not(HasSubstr(raw))) << outcome.output;
    }
  };
  const Outcome check = Bench("check " + config);
  expect_escaped(check);
  EXPECT_THAT(check.output,
              HasSubstr("SignalName \"\\x1B]0;owned\\x07\\u202Etemp\""));
  EXPECT_THAT(check.output, HasSubstr("line emulated:bell\\x07room: 1 sensor"));
  const Outcome run = Bench("run " + config + " --rounds 1 --interval 0");
  expect_escaped(run);
  EXPECT_THAT(run.output, HasSubstr("bus emulated:bell\\x07room: devices 1;"));
}

// Counts matches that do not overlap, as the search goes on after the end of each: "aa" is found
// twice in "aaaa". The part must hold at least one character, or the search would not move on.
size_t Occurrences(const std::string& text, const std::string& part) {
  size_t count = 0;
  for (size_t at = text.find(part); at != std::string::npos;
       at = text.find(part, at + part.size())) {
    ++count;
  }
  return count;
}

// Thousands of devices on one line, all at one slave address and most at
// another baud rate than the first: each cause is one warning that counts
// its devices and names the first few, not one for each pair of devices.
TEST(BenchCheck, ACrowdedLineGivesOneFindingForEachCause) {
  // The link is passed as a whole JSON object with its braces, unlike the fragments of other
  // helpers.
  const auto entry = [](int dev, const char* port, const char* link) {
    return R"({"data_id": )" + std::to_string(dev) + R"(, "port": ")" + port +
           R"(", "settings": {"appSetting": {"b_mode": 2}, "link": )" + link +
           "}}";
  };
  std::string devices = entry(1, "/dev/ttyUSB0", R"({"slave": 1})");
  // Dev 1 sets no baud rate and so has 9600, and the 2,999 devices after it all differ from it.
  // With a finding for each pair, the shared address alone would give about 4.5 million lines.
  for (int dev = 2; dev <= 3000; ++dev) {
    devices +=
        ",\n" + entry(dev, "/dev/ttyUSB0", R"({"slave": 1, "baud": 14400})");
  }
  for (int dev = 3001; dev <= 3200; ++dev) {
    devices += ",\n" + entry(dev, "emulated:hall", R"({"slave": 3})");
  }
  const Outcome check = Bench(
      "check " + TempFile("crowded.json", R"({"devices": [)" + devices + "]}"));
  EXPECT_EQ(check.exit_code, 1) << check.output;
  // The counts must add up: dev 2 at the head of the line, the ten listed here and 2,988 more make
  // 2,999. For the shared address dev 1 belongs to the group too, which makes 3,000.
  const std::string also =
      " (2999 devices: also dev 3, 4, 5, 6, 7, 8, 9, 10, 11, 12 and 2988 "
      "more)\n";
  // The cause is a fragment that every finding of its kind would contain, and is used for
  // counting; the line is the exact text, with its newline to show that nothing follows.
  struct Finding {
    const char* cause;
    std::string line;
  };
  const Finding kFindings[] = {
      {"is dev 1's too",
       "dev 2: warning: slave 1 on /dev/ttyUSB0 is dev 1's too: all would "
       "read one sensor's answers (3000 devices: also dev 3, 4, 5, 6, 7, 8, "
       "9, 10, 11, 12 and 2988 more)\n"},
      {"but its link settings differ",
       "dev 2: warning: shares /dev/ttyUSB0 with dev 1 but its link settings "
       "differ: baud 9600 and 14400 (run refuses the config)" +
           also},
      {"is not a rate the serial port can set",
       "the serial port can set (1200, 2400, 4800, 9600, 19200, 38400, "
       "57600, 115200, 230400, 460800, 921600)" +
           also},
      {"two sensors at slave address 3",
       "check: run fails line emulated:hall: two sensors at slave address 3 "
       "(dev 3001 and dev 3002) (200 devices: also dev 3003, 3004, 3005, "
       "3006, 3007, 3008, 3009, 3010, 3011, 3012 and 188 more)\n"},
  };
  for (const Finding& finding : kFindings) {
    // Finding the expected line is not enough, since a second finding for the same cause could
    // stand beside it; the count rules that out.
    EXPECT_EQ(Occurrences(check.output, finding.cause), 1u) << finding.cause;
    EXPECT_THAT(check.output, HasSubstr(finding.line));
  }
  // The totals count findings and not the devices behind them: three causes on the serial port are
  // three warnings, however many devices each one covers.
  EXPECT_THAT(check.output, HasSubstr("check: 3 warning(s), 0 device(s) fail "
                                      "InitSetting, 2 line(s) fail\n"));
}
