// sensor-bench scan against an emulated bus of several versions and
// addresses: every sensor found, its version ranked first among those whose
// values fit, its config entry as it would be written; Ctrl-C stops with
// what it found.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

#include "tests/bench/bus/scan_output.h"
#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using scan_output::EntryOfSlave;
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
  unsigned int data_id = 0;
  for (const auto& [slave, version] : kFound) {
    const std::string head = "slave " + std::to_string(slave) +
                             " at 9600 baud, parity N:\n  version " +
                             std::to_string(version) + ": ";
    EXPECT_THAT(outcome.output, HasSubstr(head)) << outcome.output;
    // Data ids from 1 in the order found; the line as the slave answered.
    const Json::Value entry = EntryOfSlave(outcome.output, slave);
    EXPECT_EQ(entry["data_id"].asUInt(), ++data_id) << entry;
    EXPECT_EQ(entry["port"], path);
    EXPECT_EQ(entry["settings"]["appSetting"]["version"], version) << entry;
    const Json::Value& link = entry["settings"]["link"];
    EXPECT_EQ(link["baud"], 9600);
    EXPECT_EQ(link["parity"], "N");
    EXPECT_EQ(link["stop_bits"], 1);
    EXPECT_EQ(link["slave"], slave);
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
  while (seen.find("entry: ") == std::string::npos) {
    const std::string line = scan.Line();
    ASSERT_FALSE(line.empty()) << seen;
    seen += line;
  }
  EXPECT_EQ(scan.Interrupt(), 0);
  EXPECT_THAT(scan.Rest(), HasSubstr("found before it was stopped"));
  EXPECT_EQ(sim.Interrupt(), 0);
}

// Room conditions, where the register versions look most alike, and a
// slave that answers every register with zeros where it has none.
const char* const kLookalikes = R"({"sensors": [
  {"slave": 3, "version": 3, "profile": {"temperature": 19.5, "humidity": 44.4}},
  {"slave": 4, "version": 6, "profile": {"temperature": 19.5, "humidity": 44.4}},
  {"slave": 5, "version": 1,
   "profile": {"temperature": 23, "humidity": 44, "answers_all": true}}]})";

int Count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos;
       at = text.find(what, at + 1)) {
    ++n;
  }
  return n;
}

TEST(ScanOverPty, ListsVersionsItCannotTellApartAndIgnoresUnusedZeros) {
  Child sim(
      {SENSOR_SIM_PATH, "--bus", TempFile("scan_alike.json", kLookalikes)});
  const std::string path = SimPath(sim);
  ASSERT_FALSE(path.empty());
  const Outcome outcome = Bench("scan " + path + " --slaves 3-5 --bauds 9600");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const std::string& out = outcome.output;
  // Sign and magnitude or two's complement, registers swapped or not: at
  // 19.5 C and 44.4 %RH the registers fit each, so each is an entry.
  EXPECT_THAT(out, HasSubstr("  version 2: 44.40 C, 19.50 %RH\n"
                             "  version 3: 19.50 C, 44.40 %RH\n"));
  EXPECT_THAT(out, HasSubstr("versions 2, 3, 7 and 10 cannot be told apart "
                             "on this slave: they read the same registers"));
  EXPECT_THAT(out, HasSubstr("versions 4 and 6 cannot be told apart"));
  // Without a reference the decodings that differ stay unsettled (3 and
  // 10 are one); 1 and 5 read alike and 1 costs least.
  EXPECT_EQ(scan_output::SettledAs(EntryOfSlave(out, 3)), "[2,3,7]");
  EXPECT_EQ(scan_output::SettledAs(EntryOfSlave(out, 4)), "[4,6]");
  EXPECT_EQ(scan_output::SettledAs(EntryOfSlave(out, 5)), "1");
  // Zeros where the slave holds nothing are no reading: not version 11.
  EXPECT_THAT(out, HasSubstr("slave 5 at 9600 baud, parity N:\n"
                             "  version 1: 23.00 C, 44.00 %RH\n"
                             "  version 5: 23.00 C, 44.00 %RH\n"
                             "  versions 1 and 5 cannot be told apart on this "
                             "slave: they read the same registers alike\n"));
  EXPECT_THAT(out, Not(HasSubstr("version 11")));
  EXPECT_EQ(sim.Interrupt(), 0);
}

// A pty runs at any baud rate, and refuses or ignores parity: each slave
// is reported once, the first setting that found a slave is kept (said
// once), and the settings the port does not do are said once each and
// passed over.
TEST(ScanOverPty, ReportsASlaveOnceAndGoesOnPastSettingsThePortDoesNotDo) {
  Child sim({SENSOR_SIM_PATH, "--bus", TempFile("scan_once.json", kBus)});
  const std::string path = SimPath(sim);
  ASSERT_FALSE(path.empty());
  const Outcome outcome = Bench("scan " + path +
                                " --slaves 3-4 --bauds 9600,19200 "
                                "--parity O,E,N");
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const std::string& out = outcome.output;
  EXPECT_EQ(Count(out, "slave 3 at "), 1) << out;
  EXPECT_THAT(out, HasSubstr("slave 3 at 9600 baud, parity N:\n"));
  EXPECT_EQ(Count(out, path + " is a pseudo-terminal, which does not tell "
                              "baud rates or parities apart"),
            1)
      << out;
  EXPECT_THAT(out, Not(HasSubstr("19200"))) << out;
  for (const char* parity : {"parity O", "parity E"}) {
    const int refused = Count(out, path + " refuses " + parity);
    const int ignored =
        Count(out, path + " ignores " + parity + ": it runs at parity N");
    EXPECT_EQ(refused + ignored, 1) << parity << "\n" << out;
  }
  EXPECT_THAT(out, HasSubstr("going on with the next setting"));
  EXPECT_THAT(out, HasSubstr("scan: 1 sensor(s) found"));
  const Outcome none = Bench("scan " + path + " --slaves 6-7 --bauds 9600");
  EXPECT_EQ(none.exit_code, 1);
  EXPECT_THAT(none.output,
              HasSubstr("no slave answered: the line's baud rate or parity "
                        "may be none of those tried"));
  EXPECT_EQ(sim.Interrupt(), 0);
}

}  // namespace
