// sensor-bench as a user runs it: replay against an expected trace, the
// settings check, the exit codes of bad configs and scripts, and a run in
// which one sensor stops answering.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "host/stand_in/rtu_master.h"
#include "tests/bench/tool_runner.h"
#include "tools/sensor-bench/line/serial_port.h"
#include "tools/sensor-sim/pty_failure.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

// Both traces are parsed into JSON values before they are compared, so spacing and key order do
// not count, but the order of the lines does. The loop reports differing lines one by one, so a
// change in behaviour shows its full extent in one run.
TEST(BenchReplay, TraceMatchesTheExpectedOne) {
  const std::string trace = ::testing::TempDir() + "replay.trace";
  const Outcome outcome =
      Bench("replay " + Data("replay.json") + " " +
            Data("replay_script.jsonl") + " --trace " + trace);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const std::vector<Json::Value> actual = TraceOf(trace);
  const std::vector<Json::Value> expected =
      TraceOf(Data("replay_expected.jsonl"));
  // The sizes must agree before the loop starts: it runs over `actual` and indexes `expected` with
  // the same number, so a shorter expected trace would be read past its end.
  ASSERT_EQ(actual.size(), expected.size());
  for (size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i], expected[i]) << "trace line " << i + 1;
  }
  // The exit code above is 0 in this same run, so a Get_Value that fails is printed as the outcome
  // of its script line and does not count as a failed replay.
  EXPECT_THAT(outcome.output, HasSubstr("Get_Value failed: 数据未就绪"));
}

TEST(BenchReplay, MalformedLineStopsWithItsNumber) {
  // The register value 70000 is above 65535, the most that 16 bits hold. The last entry is broken
  // as JSON, by its trailing comma, while the others parse and are wrong in their content.
  const char* const kBadLines[] = {
      R"({"dev": 7, "op": "process", "hex": "0G"})",
      R"({"dev": 7, "op": "fly"})",
      R"({"dev": 99, "op": "RefreshStatus"})",
      R"({"dev": 7, "op": "registers", "values": [70000]})",
      R"({"dev": 7, "op": "RefreshStatus",})",
  };
  for (const char* bad : kBadLines) {
    const std::string script = TempFile(
        "bad.jsonl", std::string(R"({"dev": 7, "op": "RefreshStatus"})") +
                         "\n" + bad + "\n" +
                         R"({"dev": 7, "op": "RefreshStatus"})" + "\n");
    const std::string trace = ::testing::TempDir() + "bad.trace";
    const Outcome outcome = Bench("replay " + Data("replay.json") + " " +
                                  script + " --trace " + trace);
    EXPECT_EQ(outcome.exit_code, 2) << bad;
    EXPECT_THAT(outcome.output, HasSubstr("script line 2")) << bad;
    // The line after it never ran.
    int polls = 0;
    for (const std::string& line : Lines(trace)) {
      // This searches the raw text of the trace, so it depends on the writer putting no space
      // after the colon. The comparison of parsed values in the test above does not.
      polls += line.find("\"op\":\"RefreshStatus\"") != std::string::npos;
    }
    // One poll is the only right count. A script checked as a whole before it ran would leave 0,
    // and a bad line that was merely skipped would leave 2.
    EXPECT_EQ(polls, 1) << bad;
  }
}

// A line "dev N: warning: ..." that holds `text`.
bool HasWarning(const std::string& output, int dev, const std::string& text) {
  const std::string prefix = "dev " + std::to_string(dev) + ": warning: ";
  std::istringstream lines(output);
  for (std::string line; std::getline(lines, line);) {
    // Searching backwards from position 0 can match only at the start of the line, which makes
    // this a test for a prefix. The colon after the number keeps device 1 from matching a line of
    // device 12. Prefix and text must be on the same line, or another device's warning could
    // satisfy the check.
    if (line.rfind(prefix, 0) == 0 && line.find(text) != std::string::npos) {
      return true;
    }
  }
  return false;
}

TEST(BenchCheck, WarnsWhereTheLenientReadingSurprises) {
  const Outcome outcome = Bench("check " + Data("check/check.json"));
  // Exit code 1 stands for a config that was read and found wanting. A config that cannot be read
  // as one gives 2, as the malformed ones further down do.
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  // A device may have several rows, and each row is a fragment that must appear in one of that
  // device's warnings. The number texts show where a conversion stops: "2.5" as a version gives 2
  // and "1,5" gives 1, because the front of the text is read up to the first character that does
  // not fit, while "v2" has no digits in front and gives 0.
  const std::pair<int, const char*> kWarnings[] = {
      {1, "\"colour\" is unknown"},
      {1, "\"sim\": the text \"true\" converts to 0, so simulation stays off"},
      {1, "\"version\": the text \"v2\" converts to 0"},
      {1, "\"ta\": the text \"\" converts to nothing"},
      {1, "mode 1 without a rule file"},
      {2, "finds ./ini/2.yaml first: a .yaml rule file loads nothing"},
      {3, "[AI] row \"露点\" names no snapshot value"},
      {4, "./ini/4.ini will not parse"},
      {5, "mode 3 without a usable thresholdSetting"},
      {6,
       "\"flapping\": UpReconverValue 35 is on the wrong side of UpValue "
       "30"},
      {6, "\"no_rule\" loads no rule"},
      {6, "\"no_id\" loads no rule"},
      {8, "mode 5 without a usable thresholdSetting"},
      {8, "link key \"speed\" is unknown"},
      {10, "\"version\": the text \"2.5\" is read only in part, as 2"},
      {10, "\"adjust\": the text \"1,5\" is read only in part, as 1"},
      {10, "\"ta\": the text \"1.5x\" is read only in part, as 1.5"},
      {10, "\"sim\": the text \"0x10\" converts to 0"},
      {11,
       "\"version\" 14 is no known sensor version: the device polls "
       "nothing"},
      {12,
       "./ini/12.ini starts with a UTF-8 byte-order mark, which the INI "
       "reader takes for text of its first line: the plug-in refuses the "
       "file"},
      {13, "emulator \"temperature\": must be a number"},
  };
  for (const auto& [dev, warning] : kWarnings) {
    EXPECT_TRUE(HasWarning(outcome.output, dev, warning)) << warning;
  }
  // Only the devices whose InitSetting throws are named as failing.
  EXPECT_THAT(outcome.output, HasSubstr("dev 4  InitSetting failed: "));
  EXPECT_THAT(outcome.output, HasSubstr("dev 8  InitSetting failed: "));
  EXPECT_THAT(outcome.output, HasSubstr("dev 12  InitSetting failed: "));
  // The total closes the list. With devices 4, 8 and 12 found above, a count of three leaves no
  // room for another failing device.
  EXPECT_THAT(outcome.output, HasSubstr("3 device(s) fail InitSetting"));
  // A text the conversion reads whole draws no warning ("0x10" is 16 to
  // the scanned conversion).
  EXPECT_FALSE(HasWarning(outcome.output, 10, "\"tb\"")) << outcome.output;
  // The missing rule file is one line naming the folder searched; the
  // candidates only with --verbose.
  EXPECT_TRUE(HasWarning(outcome.output, 1,
                         "mode 1 without a rule file: none found in "))
      << outcome.output;
  EXPECT_THAT(outcome.output, ::testing::Not(HasSubstr("./ini/1.yaml")));
  // The candidates are matched as one string, so their order is checked too: the .yaml name comes
  // before the .ini one, the same order that lets the .yaml file of device 2 be found first.
  const Outcome verbose = Bench("check --verbose " + Data("check/check.json"));
  EXPECT_TRUE(HasWarning(verbose.output, 1, "./ini/1.yaml, ./ini/1.ini"))
      << verbose.output;
  // A device with a clean rule file and known keys draws no warning.
  EXPECT_THAT(outcome.output, ::testing::Not(HasSubstr("dev 3: warning: "
                                                       "appSetting")));
}

// The same bench.json serves as the valid config in the usage-error cases and in the Ctrl-C run
// below, so a mistake in the example itself shows here under its own name.
TEST(BenchCheck, DemoConfigIsClean) {
  const Outcome outcome =
      Bench("check " + std::string(EXAMPLES_DIR) + "/bench.json");
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("check: 0 warning(s)"));
}

TEST(BenchConfig, MalformedConfigIsOneErrorWithItsPosition) {
  // In the repeated "devices" case the second list is empty. A reader that let the later key win
  // would complain about an empty list instead, so the expected text tells the two errors apart.
  const std::pair<const char*, const char*> kConfigs[] = {
      {R"({"devices": [{"data_id": 1,}]})", "Line 1, Column"},
      {R"({"devices": [{"data_id": 1}], "devices": []})", "Duplicate key"},
      {R"({"devices": [{"data_id": 1, "prot": "x"}]})", "unknown member"},
      {R"({"devices": [{"data_id": -1}]})", "data_id"},
      {R"({"devices": [{"data_id": 1}, {"data_id": 1}]})", "used twice"},
      {R"({"devices": []})", "one entry or more"},
      {R"({"devices": [[[[[[[[[[[[[[[[[[[[1]]]]]]]]]]]]]]]]]]]]})",
       "nested deeper than 16 levels"},
  };
  for (const auto& [config, error] : kConfigs) {
    const std::string path = TempFile("bad.json", config);
    const Outcome outcome = Bench("check " + path);
    EXPECT_EQ(outcome.exit_code, 2) << config;
    EXPECT_THAT(outcome.output, HasSubstr(error)) << config;
  }
  // A missing config argument and an unknown command end with the same code as a malformed config:
  // 2 covers whatever stops the tool before it has devices to work on.
  EXPECT_EQ(Bench("run").exit_code, 2);
  EXPECT_EQ(Bench("fly " + Data("replay.json")).exit_code, 2);
}

// Each way a data id can be wrong is named as such.
TEST(BenchConfig, DataIdFaultsEachHaveTheirMessage) {
  // Some ids are wrong in two ways, and the expected text fixes which check comes first: -0.5 is
  // called negative, not fractional. 4294967296 is 2^32, one more than a 32-bit id can hold.
  const std::pair<const char*, const char*> kIds[] = {
      {R"({"port": "emulated"})", "\"data_id\" is missing"},
      {R"({"data_id": "7"})", "\"data_id\" is a string (\"7\")"},
      {R"({"data_id": -1})", "\"data_id\" is negative"},
      {R"({"data_id": -0.5})", "\"data_id\" is negative"},
      {R"({"data_id": 4294967296})",
       "\"data_id\" is too large; it is at most 4294967295"},
      {R"({"data_id": 1e30})", "\"data_id\" is too large"},
      {R"({"data_id": 2.5})", "\"data_id\" is not a whole number"},
      {R"({"data_id": true})", "\"data_id\" must be a whole number"},
  };
  for (const auto& [entry, error] : kIds) {
    const std::string config = std::string(R"({"devices": [)") + entry + "]}";
    const Outcome outcome = Bench("check " + TempFile("id.json", config));
    EXPECT_EQ(outcome.exit_code, 2) << entry;
    // The entry is named by its index counted from 0, unlike script lines, which count from 1.
    EXPECT_THAT(outcome.output, HasSubstr("devices[0]: " + std::string(error)))
        << entry;
  }
  // The upper edge itself must be accepted. Only complaints about "data_id" are looked for and the
  // exit code is left open, so the case does not depend on what else the check says of this
  // device.
  const Outcome largest = Bench(
      "check " + TempFile("id.json", R"({"devices": [{"data_id": 4294967295,
        "settings": {"appSetting": {"sim": 1, "b_mode": 4}}}]})"));
  EXPECT_THAT(largest.output, ::testing::Not(HasSubstr("data_id")))
      << largest.output;
}

// Both programs name their version, and their --help the default of every
// option that has one.
TEST(CommandLine, VersionAndDefaultsInHelp) {
  for (const char* tool : {SENSOR_BENCH_PATH, SENSOR_SIM_PATH}) {
    // Takes the file name from the path. Without a slash, rfind returns npos, and npos + 1 wraps
    // around to 0, so the whole string is kept.
    const std::string name =
        std::string(tool).substr(std::string(tool).rfind('/') + 1);
    const Outcome version = Tool(tool, "--version");
    EXPECT_EQ(version.exit_code, 0) << tool;
    // regex_match has to cover the whole output, so an extra line or a missing line break fails as
    // surely as a wrong number.
    EXPECT_TRUE(std::regex_match(
        version.output, std::regex(name + " [0-9]+\\.[0-9]+\\.[0-9]+\n")))
        << version.output;
  }
  // An empty command asks for the program's own help, the others for the help of one subcommand.
  const std::pair<const char*, const char*> kHelps[] = {
      {SENSOR_BENCH_PATH, ""},       {SENSOR_BENCH_PATH, "run"},
      {SENSOR_BENCH_PATH, "replay"}, {SENSOR_BENCH_PATH, "read"},
      {SENSOR_BENCH_PATH, "scan"},   {SENSOR_BENCH_PATH, "check"},
      {SENSOR_SIM_PATH, ""},
  };
  for (const auto& [tool, command] : kHelps) {
    const Outcome help = Tool(tool, std::string(command) + " --help");
    ASSERT_EQ(help.exit_code, 0) << command;
    // An option's entry: its line, and the description's line below when
    // the option column is full.
    std::vector<std::string> entries;
    bool options = false;
    std::istringstream lines(help.output);
    for (std::string line; std::getline(lines, line);) {
      // The flag stays set once the heading is seen. Indented lines above it, such as a list of
      // commands, are therefore not taken for options.
      if (line == "Options:") options = true;
      if (!options || line.rfind("  ", 0) != 0) continue;
      // A dash in the third column starts a new entry. Other indented lines are joined to the
      // entry before them, so a default that was wrapped onto the next line is still found in its
      // option's text.
      if (line.rfind("  -", 0) == 0) {
        entries.push_back(line);
      } else if (!entries.empty()) {
        entries.back() += line;
      }
    }
    // Without this, a change in the help's layout could leave the list empty, and the loop below
    // would pass without having looked at a single option.
    EXPECT_FALSE(entries.empty()) << command;
    for (const std::string& entry : entries) {
      // The blank after "--version" matters: it picks out the flag that takes no value. An entry
      // for --sensor-version does not contain that text, having no double dash before "version",
      // and so must still state its default.
      if (entry.find("--help") != std::string::npos ||
          entry.find("--version ") != std::string::npos ||
          entry.find("REQUIRED") != std::string::npos) {
        continue;
      }
      EXPECT_THAT(entry, HasSubstr("(default: ")) << command;
    }
  }
}

// Usage errors exit with 2 and name what was wrong; files that cannot be
// read or written give the system's reason.
TEST(CommandLine, ErrorsNameTheCommandOptionOrFile) {
  const std::string config = std::string(EXAMPLES_DIR) + "/bench.json";
  // The folders in this path do not exist, so opening it fails with the same system reason whether
  // a case wants to read the file or to write it.
  const std::string missing = ::testing::TempDir() + "no/such/folder/file";
  struct Case {
    const char* tool;
    std::string arguments;
    std::string message;
  };
  // The cases that pass the temporary folder itself as a file need "Is a directory", a different
  // reason from a missing path. "--site . frob" shows that an option before the command does not
  // hide an unknown command, and "--version 3" given to the simulator must point the user to
  // --sensor-version.
  const Case kCases[] = {
      {SENSOR_BENCH_PATH, "frob", "unknown command 'frob'"},
      {SENSOR_BENCH_PATH, "--site .", "a command is required (run, replay"},
      {SENSOR_BENCH_PATH, "--site . frob " + config, "unknown command 'frob'"},
      {SENSOR_BENCH_PATH, "run " + config + " --interval abc",
       "--interval: 'abc' is not a number"},
      {SENSOR_BENCH_PATH, "run " + config + " --interval 3601",
       "--interval: '3601' is out of range (0 to 3600)"},
      {SENSOR_BENCH_PATH, "run " + config + " --rounds 1.5",
       "--rounds: '1.5' is not a whole number"},
      {SENSOR_BENCH_PATH, "run " + config + " --rounds -1",
       "--rounds: '-1' is out of range (0 to 1000000)"},
      {SENSOR_BENCH_PATH, "read /dev/null --sensor-version 14",
       "--sensor-version: '14' is out of range (1 to 13)"},
      {SENSOR_BENCH_PATH, "read /dev/null --sensor-version 1 --parity X",
       "--parity: 'X' is not N, E or O"},
      {SENSOR_BENCH_PATH, "scan /dev/null --bauds 9600,fast",
       "--bauds: 'fast' is not a number"},
      {SENSOR_BENCH_PATH, "run /nonexistent.json",
       "cannot read config /nonexistent.json: No such file or directory"},
      {SENSOR_BENCH_PATH, "run " + config + " --rounds 1 --trace " + missing,
       "cannot write trace " + missing + ": No such file or directory"},
      {SENSOR_BENCH_PATH,
       "run " + config + " --rounds 1 --trace " + ::testing::TempDir(),
       "cannot write trace " + ::testing::TempDir() + ": Is a directory"},
      {SENSOR_BENCH_PATH, "replay " + config + " " + missing,
       "cannot read script " + missing + ": No such file or directory"},
      {SENSOR_SIM_PATH, "--sensor-version 0",
       "--sensor-version: '0' is out of range (1 to 13)"},
      {SENSOR_SIM_PATH, "--temperature warm",
       "--temperature: 'warm' is not a number"},
      {SENSOR_SIM_PATH, "--version 3", "--sensor-version 3"},
      {SENSOR_SIM_PATH, "--profile " + missing,
       "cannot read profile " + missing + ": No such file or directory"},
      {SENSOR_SIM_PATH, "--bus " + ::testing::TempDir(),
       "cannot read bus file " + ::testing::TempDir() + ": Is a directory"},
  };
  for (const Case& c : kCases) {
    const Outcome outcome = Tool(c.tool, c.arguments);
    EXPECT_EQ(outcome.exit_code, 2) << c.arguments << "\n" << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(c.message)) << c.arguments;
  }
}

// A line value or address the link settings would refuse is refused where
// it is typed, as a usage error naming the option and what it takes, before
// any device is made; its edges are taken.
TEST(CommandLine, LineValuesAreCheckedAgainstTheLinkSettingsRanges) {
  // This port cannot be opened, so a value that slipped through would end in a port failure with
  // exit code 1, as the lowest values do below. Exit code 2 therefore shows that the value was
  // refused first.
  const std::string read = "read /nonexistent/tty --sensor-version 1 ";
  const std::string scan = "scan /nonexistent/tty ";
  struct Case {
    const char* tool;
    std::string arguments;
    std::string message;
  };
  // Many rows sit one step outside a range, such as 49 below 50 or 248 above 247. The upper limit
  // of --timeout-ms depends on the command, 600000 for read and 10000 for scan. The bus files are
  // made while this table is being built, before a tool runs, so each has a name of its own.
  const Case kRefused[] = {
      {SENSOR_BENCH_PATH, read + "--baud 10",
       "--baud: '10' is out of range (50 to 4000000)"},
      {SENSOR_BENCH_PATH, read + "--baud 49", "--baud: '49' is out of range"},
      {SENSOR_BENCH_PATH, read + "--baud 4000001",
       "--baud: '4000001' is out of range"},
      {SENSOR_BENCH_PATH, read + "--slave 0",
       "--slave: '0' is out of range (1 to 247)"},
      {SENSOR_BENCH_PATH, read + "--slave 248",
       "--slave: '248' is out of range (1 to 247)"},
      {SENSOR_BENCH_PATH, read + "--stop-bits 0",
       "--stop-bits: '0' is out of range (1 to 2)"},
      {SENSOR_BENCH_PATH, read + "--stop-bits 3",
       "--stop-bits: '3' is out of range (1 to 2)"},
      {SENSOR_BENCH_PATH, read + "--timeout-ms 0",
       "--timeout-ms: '0' is out of range (1 to 600000)"},
      {SENSOR_BENCH_PATH, read + "--timeout-ms 600001",
       "--timeout-ms: '600001' is out of range (1 to 600000)"},
      {SENSOR_BENCH_PATH, read + "--parity e",
       "--parity: 'e' is not N, E or O"},
      {SENSOR_BENCH_PATH, "read /nonexistent/tty --sensor-version 0",
       "--sensor-version: '0' is out of range (1 to 13)"},
      {SENSOR_BENCH_PATH, scan + "--bauds 9600,49",
       "--bauds: '49' is out of range (50 to 4000000)"},
      {SENSOR_BENCH_PATH, scan + "--parity N,X",
       "--parity: 'X' is not N, E or O"},
      {SENSOR_BENCH_PATH, scan + "--timeout-ms 0",
       "--timeout-ms: '0' is out of range (1 to 10000)"},
      {SENSOR_BENCH_PATH, scan + "--slaves 0-247",
       "--slaves must lie within 1-247"},
      {SENSOR_BENCH_PATH, scan + "--slaves 1-248",
       "--slaves must lie within 1-247"},
      {SENSOR_SIM_PATH, "--baud 49",
       "--baud: '49' is out of range (50 to 4000000)"},
      {SENSOR_SIM_PATH, "--slave 248",
       "--slave: '248' is out of range (1 to 247)"},
      {SENSOR_SIM_PATH, "--stop-bits 3",
       "--stop-bits: '3' is out of range (1 to 2)"},
      {SENSOR_SIM_PATH, "--sensor-version 14",
       "--sensor-version: '14' is out of range (1 to 13)"},
      {SENSOR_SIM_PATH, "--parity n", "--parity: 'n' is not N, E or O"},
      {SENSOR_SIM_PATH,
       "--bus " + TempFile("bus_slave.json",
                           R"({"sensors": [{"slave": 248, "version": 1}]})"),
       "sensors[0] \"slave\" must be 1 to 247"},
      {SENSOR_SIM_PATH,
       "--bus " + TempFile("bus_version.json",
                           R"({"sensors": [{"slave": 1, "version": 14}]})"),
       "sensors[0] \"version\" must be 1 to 13"},
  };
  for (const Case& c : kRefused) {
    const Outcome outcome = Tool(c.tool, c.arguments);
    EXPECT_EQ(outcome.exit_code, 2) << c.arguments << "\n" << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(c.message)) << c.arguments;
  }

  // The lowest values pass the command line and the device's settings: only
  // the missing port fails the read.
  const Outcome lowest = Bench(
      "read /nonexistent/tty --sensor-version 1 --slave 1 --baud 50 "
      "--parity N --stop-bits 1 --timeout-ms 1");
  // Exit code 1 together with a failed port means the values got past the command line. That no
  // InitSetting failure is printed means the device took them as well.
  EXPECT_EQ(lowest.exit_code, 1) << lowest.output;
  EXPECT_THAT(lowest.output, HasSubstr("dev 1  port failed: "));
  EXPECT_THAT(lowest.output, ::testing::Not(HasSubstr("InitSetting failed")));

  // The highest ones read a sensor served at the highest too.
  Child sim({SENSOR_SIM_PATH, "--listen", "tcp://127.0.0.1:0", "--slave", "247",
             "--sensor-version", "13", "--baud", "4000000", "--stop-bits", "2",
             "--parity", "O"});
  // Port 0 lets the system choose a free port, so the real address is known only from what the
  // simulator prints. It must be read before the bench can be told where to connect.
  const std::string address = SimPath(sim);
  ASSERT_FALSE(address.empty());
  const Outcome highest =
      Bench("read " + address +
            " --sensor-version 13 --slave 247 --baud 4000000 --parity O "
            "--stop-bits 2 --timeout-ms 600000");
  EXPECT_EQ(highest.exit_code, 0) << highest.output;
  EXPECT_THAT(highest.output, HasSubstr("dev 1  reading  v13"));
  EXPECT_EQ(sim.Interrupt(), 0);

  // Only acceptance is tested here. A printed path means the bus file with both edge addresses and
  // both edge versions was taken, and no register is read.
  const std::string bus = TempFile(
      "bus_edges.json",
      R"({"sensors": [{"slave": 1, "version": 1}, {"slave": 247, "version": 13}]})");
  Child served({SENSOR_SIM_PATH, "--bus", bus, "--baud", "50"});
  EXPECT_FALSE(SimPath(served).empty());
  EXPECT_EQ(served.Interrupt(), 0);
}

TEST(BenchRun, InitSettingErrorNamesTheDeviceAndTheOthersRun) {
  // An array cannot be converted to a version, which makes InitSetting fail for device 1. The
  // script speaks to device 2 alone, so its reading proves that the failure stayed with the first
  // device.
  const std::string config = TempFile("failing.json", R"({"devices": [
    {"data_id": 1, "settings": {"appSetting": {"version": [1]}}},
    {"data_id": 2, "settings": {"appSetting": {"sim": 1, "b_mode": 4}}}
  ]})");
  const Outcome outcome =
      Bench("replay " + config + " " +
            TempFile("poll.jsonl", R"({"dev": 2, "op": "RefreshStatus"})"
                                   "\n"));
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("dev 1  InitSetting failed: "));
  EXPECT_THAT(outcome.output, HasSubstr("dev 2  reading"));
}

// A simulated sensor needs no port: each round publishes the plug-in's fixed
// reading. An entry without a port that is not simulated still fails alone.
TEST(BenchRun, SimulatedSensorRunsWithoutAPort) {
  const std::string config = TempFile("simulated.json", R"({"devices": [
    {"data_id": 1, "settings": {"appSetting": {"sim": 1, "b_mode": 4}}},
    {"data_id": 2, "settings": {"appSetting": {"b_mode": 4}}}
  ]})");
  const Outcome outcome =
      Bench("run " + config + " --rounds 3 --interval 0.05");
  // The code comes from device 2, which has no port. Device 1 still completes its three rounds, so
  // the exit code speaks for the whole config and not for each device.
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_THAT(outcome.output,
              HasSubstr("dev 2  port failed: no \"port\" in the config"));
  const std::regex reading(
      "dev 1  reading  v1 mode 4   24\\.50 C   36\\.00 %RH");
  // A default-built sregex_iterator marks the end, so the distance between the two is the number
  // of matches, here one reading per round. The iterator refers to the regex and to the output
  // text, and both must stay alive until the count is done.
  const auto begin = std::sregex_iterator(outcome.output.begin(),
                                          outcome.output.end(), reading);
  EXPECT_EQ(std::distance(begin, std::sregex_iterator()), 3) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("dev 1: rounds 3, readings 3, "
                                        "timeouts 0"));
}

// The dead sensor times out slowly; the live one keeps its own cadence and
// finishes every round while the dead one still waits for its first answer.
TEST(BenchRunOverPty, DeviceThatStopsAnsweringNeverStallsTheOthers) {
  // With "drop_every" at 1, device 1 never gets an answer and waits the full 3000 ms on each
  // round. Device 2 needs only about 0.2 s for its two rounds, which leaves a wide margin even on
  // a slow machine.
  const std::string config = TempFile("stall.json", R"({"devices": [
    {"data_id": 1, "port": "emulated",
     "settings": {"appSetting": {"b_mode": 4}, "link": {"timeout_ms": 3000}},
     "emulator": {"drop_every": 1}},
    {"data_id": 2, "port": "emulated",
     "settings": {"appSetting": {"b_mode": 4}, "link": {"timeout_ms": 3000}}}
  ]})");
  const std::string trace = ::testing::TempDir() + "stall.trace";
  const Outcome outcome =
      Bench("run " + config + " --rounds 2 --interval 0.2 --trace " + trace);
  // Rounds that time out do not make the run fail: device 1 has no reading at all and the exit
  // code is still 0.
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("dev 1: rounds 2, readings 0, "
                                        "timeouts 2"));
  EXPECT_THAT(outcome.output, HasSubstr("dev 2: rounds 2, readings 2, "
                                        "timeouts 0"));
  int live_readings = 0;
  int dead_polls = 0;
  // The lines are taken in the order of the trace, so at each reading of device 2 the counter
  // holds the number of times device 1 had been polled by then. A 2 would mean that its first
  // timeout had already passed.
  for (const Json::Value& line : TraceOf(trace)) {
    if (line["call"] == "modbus_read_registers" && line["dev"] == 1) {
      ++dead_polls;
    }
    if (line["call"] == "SendSP" && line["dev"] == 2) {
      ++live_readings;
      EXPECT_EQ(dead_polls, 1) << "the live device waited for the dead one";
    }
  }
  // The check inside the loop runs only when device 2 publishes, so without this count a trace
  // with no such line would pass.
  EXPECT_EQ(live_readings, 2);
}

// One read of holding registers over `port`, as a master on the line asks
// it; no answer within about ten seconds gives none.
std::optional<standin::RtuAnswer> ReadHoldingRegisters(bench::SerialPort& port,
                                                       uint8_t slave,
                                                       uint16_t start,
                                                       uint16_t count) {
  standin::RtuMaster master;
  // 0x03 is the Modbus function that reads holding registers.
  const standin::rtu::Bytes request = master.Request(slave, 0x03, start, count);
  port.Write(request.data(), request.size());
  std::optional<standin::RtuAnswer> answer;
  for (int waited = 0; !answer && waited < 100; ++waited) {
    pollfd in{port.fd(), POLLIN, 0};
    // A timeout and a failed poll, for instance one interrupted by a signal, are handled alike:
    // each uses up one of the 100 tries of 100 ms, so the loop ends even if the line stays silent.
    if (::poll(&in, 1, 100) <= 0) continue;
    uint8_t chunk[64];
    // An answer can arrive in pieces. The master keeps what it has received, and the loop goes on
    // until a whole frame is there: for two registers that is 9 bytes, made of address, function,
    // byte count, four data bytes and a two-byte checksum.
    master.Receive(chunk, port.Read(chunk, sizeof chunk));
    answer = master.NextAnswer();
  }
  return answer;
}

TEST(SensorSimOverPty, PrintsAPtyThatAnswersAsTheSensor) {
  Child sim({SENSOR_SIM_PATH, "--sensor-version", "1", "--slave", "4",
             "--temperature", "25", "--humidity", "45.5"});
  std::string path = sim.Line();
  // This has to stop the test when nothing was printed, because pop_back on an empty string is
  // undefined.
  ASSERT_FALSE(path.empty());
  path.pop_back();  // the line break
  bench::SerialPort port(path, standin::LinkSettings{});
  const std::optional<standin::RtuAnswer> answer =
      ReadHoldingRegisters(port, 4, 1, 2);
  ASSERT_TRUE(answer.has_value());
  // Version 1 sends temperature in hundredths above -40, so 25 becomes (25 + 40) * 100 = 6500.
  // Humidity is in plain hundredths, so 45.5 becomes 4550.
  EXPECT_EQ(answer->registers, (std::vector<uint16_t>{6500, 4550}));
  EXPECT_EQ(sim.Interrupt(), 0);
}

// A spike the filter held on a real line shows the sensor's own value, as
// the bus decoded it from the answer; the filter compares calibrated
// values, so a gain that halves the rise lets it through.
TEST(BenchRunOverPty, HeldSpikeOnARealLineShowsTheSensorsValue) {
  const std::string profile =
      TempFile("spike_profile.json",
               R"({"temperature": 23.5, "spike_every": 3, "spike_rise": 6})");
  // The profile raises 23.5 by 6 to 29.5, and the filter holds that rise. With "ta" at 0.5 the
  // calibrated rise is only 3, which passes.
  const std::pair<const char*, bool> kCases[] = {
      {R"({"b_mode": 4})", true},
      {R"({"b_mode": 4, "ta": 0.5})", false},
  };
  for (const auto& [app_setting, held] : kCases) {
    // Each case gets a simulator of its own, so the count towards "spike_every" starts afresh and
    // the spike falls within the four rounds both times.
    Child sim({SENSOR_SIM_PATH, "--sensor-version", "1", "--profile", profile});
    std::string path = sim.Line();
    ASSERT_FALSE(path.empty());
    path.pop_back();  // the line break
    const std::string config = TempFile(
        "spike.json", R"({"devices": [{"data_id": 7, "port": ")" + path +
                          R"(", "settings": {"appSetting": )" + app_setting +
                          R"(, "link": {"timeout_ms": 5000}}}]})");
    const Outcome outcome = Bench("run " + config + " --rounds 4 --interval 0");
    EXPECT_EQ(outcome.exit_code, 0) << outcome.output;
    EXPECT_EQ(
        outcome.output.find("spike held (sensor 29.50 C)") != std::string::npos,
        held)
        << app_setting << "\n"
        << outcome.output;
    EXPECT_EQ(sim.Interrupt(), 0);
  }
}

// Exit codes of sensor-sim that stops at once: 2 for bad usage or a bad
// file, 1 for a line it cannot open.
TEST(SensorSim, ExitCodesSayWhatWentWrong) {
  // This file is well formed and its versions are valid, so it passes as input. It fails only when
  // both sensors are to be served at address 1, hence code 1 and not 2 in the table.
  const std::string bus = TempFile("bus_bad.json", R"({"sensors": [
    {"slave": 1, "version": 1}, {"slave": 1, "version": 4}]})");
  const std::pair<std::string, int> kCases[] = {
      {"--sensor-version 14", 2},
      {"--slave 0", 2},
      {"--parity X", 2},
      {"--bus " + TempFile("bus_malformed.json", "{\"sensors\": [}"), 2},
      {"--bus " + TempFile("bus_version.json",
                           R"({"sensors": [{"slave": 1, "version": 99}]})"),
       2},
      {"--port /nonexistent/ttyUSB9", 1},
      {"--bus " + bus, 1},  // two sensors at one address
  };
  for (const auto& [arguments, code] : kCases) {
    const Outcome outcome = Tool(SENSOR_SIM_PATH, arguments);
    EXPECT_EQ(outcome.exit_code, code) << arguments << "\n" << outcome.output;
    EXPECT_FALSE(outcome.output.empty()) << arguments;  // says why
  }
}

// --port serves a serial device that exists already, opened with its line
// settings: here one end of a pty pair, the test holding the other as the
// master's end of the cable.
TEST(SensorSimOverPty, ServesAnExistingSerialDevice) {
  // O_NOCTTY keeps the terminal from becoming the test's controlling terminal.
  const int cable = ::posix_openpt(O_RDWR | O_NOCTTY);
  ASSERT_GE(cable, 0) << sensor_sim::PtyOpenFailure(errno);
  ASSERT_EQ(::grantpt(cable), 0);
  // The other end cannot be opened until the pair is unlocked, so this must come before the
  // simulator is started on it.
  ASSERT_EQ(::unlockpt(cable), 0);
  // ptsname returns a buffer that a later call may overwrite, so the name is copied into a string
  // at once.
  const std::string device = ::ptsname(cable);
  // The frames are binary and must pass unchanged. In its usual mode a terminal echoes input,
  // translates line ends and acts on control characters, and the function code 0x03 is the very
  // byte of Ctrl-C.
  termios raw{};
  ::tcgetattr(cable, &raw);
  ::cfmakeraw(&raw);
  ::tcsetattr(cable, TCSANOW, &raw);
  Child sim({SENSOR_SIM_PATH, "--sensor-version", "13", "--slave", "9",
             "--port", device, "--baud", "19200", "--parity", "E",
             "--temperature", "18.5"});
  // The printed line is the device that was passed in, not a new pty. Waiting for it also makes
  // sure the simulator is up before the request is written.
  ASSERT_EQ(sim.Line(), device + "\n");
  standin::RtuMaster master;
  const standin::rtu::Bytes request = master.Request(9, 0x03, 768, 2);
  ASSERT_EQ(::write(cable, request.data(), request.size()),
            static_cast<ssize_t>(request.size()));
  std::optional<standin::RtuAnswer> answer;
  for (int waited = 0; !answer && waited < 100; ++waited) {
    pollfd in{cable, POLLIN, 0};
    if (::poll(&in, 1, 100) <= 0) continue;
    uint8_t chunk[64];
    const ssize_t n = ::read(cable, chunk, sizeof chunk);
    // read returns -1 on failure, which as a size_t would be an enormous length, so only a
    // positive count is passed on.
    if (n > 0) master.Receive(chunk, static_cast<size_t>(n));
    answer = master.NextAnswer();
  }
  ASSERT_TRUE(answer.has_value());
  // Version 13 sends tenths, so 18.5 becomes 185. No humidity was given on the command line, and
  // 450 is the simulator's own default.
  EXPECT_EQ(answer->registers, (std::vector<uint16_t>{185, 450}));
  EXPECT_EQ(sim.Interrupt(), 0);
  ::close(cable);
}

TEST(SensorSimOverPty, BusFileServesEachSensorAtItsAddress) {
  const std::string bus = TempFile("bus.json", R"({"sensors": [
    {"slave": 3, "version": 1, "profile": {"temperature": 25, "humidity": 45.5}},
    {"slave": 5, "version": 7, "profile": {"temperature": -3.25, "humidity": 60}}]})");
  Child sim({SENSOR_SIM_PATH, "--bus", bus});
  std::string path = sim.Line();
  ASSERT_FALSE(path.empty());
  path.pop_back();
  bench::SerialPort port(path, standin::LinkSettings{});
  // The sensors are asked in the reverse of the file's order, so an answer must be chosen by
  // address and not by position. A negative reading travels in two's complement: -3.25 is -325
  // hundredths, sent as 65536 - 325 = 65211.
  const std::pair<uint8_t, std::vector<uint16_t>> kReads[] = {
      {5, {static_cast<uint16_t>(-325), 6000}}, {3, {6500, 4550}}};
  for (const auto& [slave, registers] : kReads) {
    // The first register depends on the sensor version: version 1 at address 3 starts at register
    // 1, version 7 at address 5 at register 0.
    const std::optional<standin::RtuAnswer> answer =
        ReadHoldingRegisters(port, slave, slave == 3 ? 1 : 0, 2);
    // A uint8_t would be streamed as a character, so the address is widened to print as a number.
    ASSERT_TRUE(answer.has_value()) << int{slave};
    EXPECT_EQ(answer->registers, registers) << int{slave};
  }
  EXPECT_EQ(sim.Interrupt(), 0);
}

TEST(BenchRunOverPty, CtrlCStopsCleanlyWithTheSummary) {
  // Zero rounds means no limit, so the run can end in good order only through the interrupt.
  Child bench({SENSOR_BENCH_PATH, "run",
               std::string(EXAMPLES_DIR) + "/bench.json", "--rounds", "0",
               "--interval", "0.2"});
  // Wait for a first reading, then stop.
  std::string seen;
  while (seen.find("reading") == std::string::npos) {
    const std::string line = bench.Line();
    // A line comes with its line break, so an empty string means that the output has ended.
    // Stopping here keeps the loop from spinning forever if the bench exits before its first
    // reading.
    ASSERT_FALSE(line.empty()) << seen;
    seen += line;
  }
  // The interrupt has to come before the rest is read: the summary is written on stopping, and
  // until then the output has no end.
  EXPECT_EQ(bench.Interrupt(), 0);
  EXPECT_THAT(bench.Rest(), HasSubstr("summary"));
}

}  // namespace
