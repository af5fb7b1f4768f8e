// sensor-bench scan --write-config: the bench config it writes is one that
// check passes and run reads once every entry is settled; a second line
// extends it after the highest data id, a slave already in it is not added
// twice, and the scan an unsettled entry names settles it in place, the
// file before kept as FILE.bak.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <json/reader.h>
#include <json/value.h>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;
using ::testing::Not;

// A file that cannot be opened reads as "", so a config that was never written fails the
// comparison that follows and does not end the test program.
std::string TextOf(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The helper returns a value, so it can only use EXPECT and carries on after a failed parse. A
// config without "devices" gives null, which DataIds turns into an empty list.
Json::Value DevicesOf(const std::string& path) {
  Json::Value root;
  EXPECT_TRUE(Json::Reader().parse(TextOf(path), root)) << TextOf(path);
  return root["devices"];
}

// Ids come back in file order, so comparing them with a list also checks where each entry stands.
// The tests do this with ASSERT before they index devices[1] or devices[3].
std::vector<unsigned int> DataIds(const Json::Value& devices) {
  std::vector<unsigned int> ids;
  for (const Json::Value& entry : devices)
    ids.push_back(entry["data_id"].asUInt());
  return ids;
}

// A fresh config path in the test's scratch folder.
std::string ConfigPath(const std::string& name) {
  std::string path = ::testing::TempDir() + name;
  // remove() returns false for a file that is not there, so a first run passes. The .bak has to go
  // too: one left by an earlier run could stand in for the backup the test expects.
  std::filesystem::remove(path);
  std::filesystem::remove(path + ".bak");
  return path;
}

// The command an unsettled entry names, with the room's reading in place of
// its placeholders, as sensor-bench's arguments.
std::string SettleArguments(const Json::Value& entry, const std::string& t,
                            const std::string& h) {
  // Takes an entry that has an "unsettled" part. With t "19.6" and h "44", "--room-temperature T
  // --room-humidity H" becomes "--room-temperature 19.6 --room-humidity 44".
  std::string command = entry["unsettled"]["settle"].asString();
  const std::string program = "sensor-bench ";
  // rfind from position 0 can match only at the start, so this is a prefix test. Bench takes just
  // the arguments, which is why the program's name is cut off next.
  EXPECT_EQ(command.rfind(program, 0), 0u) << command;
  command.erase(0, program.size());
  for (const auto& [from, to] :
       {std::pair{std::string("--room-temperature T"),
                  "--room-temperature " + t},
        std::pair{std::string("--room-humidity H"), "--room-humidity " + h}}) {
    const size_t at = command.find(from);
    EXPECT_NE(at, std::string::npos) << command;
    // Guarded because EXPECT_NE does not stop the function, and replace() at npos would throw
    // out_of_range.
    if (at != std::string::npos) command.replace(at, from.size(), to);
  }
  return command;
}

// Only slave 3 has look-alikes that a scan without a reference cannot tell apart. Slaves 2 to 4
// become data ids 1 to 3, so a mix-up of slave and data id shows.
const char* const kSiteBus = R"({"sensors": [
  {"slave": 2, "version": 1, "profile": {"temperature": 23, "humidity": 44}},
  {"slave": 3, "version": 3, "profile": {"temperature": 19.5, "humidity": 44.4}},
  {"slave": 4, "version": 13, "profile": {"temperature": 18.5, "humidity": 50}}]})";

// Goes through a commissioning in order: scan, check refuses, settle, check passes, run reads.
// Each step works on the file the one before it left, so the order cannot change.
TEST(ScanWritesConfig, ThatCheckPassesAndRunReadsOnceSettled) {
  Child sim(
      {SENSOR_SIM_PATH, "--bus", TempFile("scan_site_bus.json", kSiteBus)});
  const std::string path = SimPath(sim);
  ASSERT_FALSE(path.empty());
  const std::string config = ConfigPath("scan_site.json");
  const Outcome scan = Bench(
      "scan " + path + " --slaves 2-4 --bauds 9600 --write-config " + config);
  ASSERT_EQ(scan.exit_code, 0) << scan.output;
  EXPECT_THAT(scan.output, HasSubstr("scan: 3 entries written to " + config +
                                     ", 1 unsettled"));
  // Kept as text, not as parsed JSON, because the backup is later compared with it byte for byte.
  const std::string first = TextOf(config);
  EXPECT_THAT(first, HasSubstr("\n      \"data_id\" : 1,\n")) << first;
  const Json::Value devices = DevicesOf(config);
  ASSERT_EQ(DataIds(devices), (std::vector<unsigned int>{1, 2, 3}));
  for (const Json::Value& entry : devices) {
    EXPECT_EQ(entry["port"], path);
    EXPECT_EQ(entry["settings"]["appSetting"]["b_mode"], 4);
    // The timeout is fitted to the measured answer, so only its rule can be checked: at least 100
    // and a multiple of 10. A slowest answer of 40.1 ms, for example, gives 2 x 40.1 + 20 = 100.2,
    // rounded up to 110.
    const int timeout = entry["settings"]["link"]["timeout_ms"].asInt();
    EXPECT_GE(timeout, 100) << entry;
    EXPECT_EQ(timeout % 10, 0) << entry;
    EXPECT_TRUE(entry["commissioning"]["answer_ms"].isNumeric()) << entry;
    EXPECT_TRUE(entry["commissioning"]["scanned"].isString()) << entry;
  }
  // Refers into `devices`, which was parsed before the settling scan. It therefore still holds the
  // old entry when the file has changed.
  const Json::Value& unsettled = devices[1];
  EXPECT_FALSE(unsettled["settings"]["appSetting"].isMember("version"));
  EXPECT_THAT(unsettled["unsettled"]["settle"].asString(),
              HasSubstr("--write-config " + config));
  const Outcome refused = Bench("check " + config);
  EXPECT_EQ(refused.exit_code, 1) << refused.output;
  EXPECT_THAT(refused.output, HasSubstr("dev 2: unsettled"));

  // The sensor holds 19.5 C and 44.4 %RH, so this reference is 0.1 C and 0.4 %RH away from its
  // version 3 reading.
  const Outcome settle = Bench(SettleArguments(unsettled, "19.6", "44"));
  ASSERT_EQ(settle.exit_code, 0) << settle.output;
  EXPECT_THAT(settle.output,
              HasSubstr("replaces unsettled dev 2 of " + config + ": settled"));
  EXPECT_EQ(TextOf(config + ".bak"), first);
  // Read again from the file. The unchanged id list shows that the entry was replaced where it
  // stood, not removed and appended under a new id.
  const Json::Value settled = DevicesOf(config);
  ASSERT_EQ(DataIds(settled), (std::vector<unsigned int>{1, 2, 3}));
  EXPECT_EQ(settled[1]["settings"]["appSetting"]["version"], 3);
  EXPECT_FALSE(settled[1].isMember("unsettled")) << settled[1];
  EXPECT_EQ(settled[1]["settings"]["link"]["slave"], 3);
  EXPECT_EQ(settled[0], devices[0]);  // the others as they were

  const Outcome check = Bench("check " + config);
  EXPECT_EQ(check.exit_code, 0) << check.output;
  const Outcome run = Bench("run " + config + " --rounds 2 --interval 0.2");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  // One line per sensor with the values of kSiteBus; the second would show other numbers if
  // version 3 had been settled wrongly.
  for (const char* reading :
       {"dev 1  reading  v1 mode 4   23.00 C   44.00 %RH",
        "dev 2  reading  v3 mode 4   19.50 C   44.40 %RH",
        "dev 3  reading  v13 mode 4   18.50 C   50.00 %RH"}) {
    EXPECT_THAT(run.output, HasSubstr(reading)) << run.output;
  }
  EXPECT_EQ(sim.Interrupt(), 0);
}

// Versions 1 and 13 settle without a room reading, so both lines give entries that check accepts
// at once.
const char* const kLineA = R"({"sensors": [
  {"slave": 1, "version": 1, "profile": {"temperature": 23, "humidity": 44}},
  {"slave": 2, "version": 13, "profile": {"temperature": 18.5, "humidity": 50}}]})";
// Slave 1 is on this line as well as on line A, with another version: a sensor is known by its
// port and slave together, not by its slave address alone.
const char* const kLineB = R"({"sensors": [
  {"slave": 1, "version": 13, "profile": {"temperature": 20, "humidity": 40}},
  {"slave": 5, "version": 1, "profile": {"temperature": 21, "humidity": 41}}]})";

// Three scans on one config: line A is added, line A again changes nothing, line B is added behind
// it.
TEST(ScanWritesConfig, ExtendsItWithASecondLineAndAddsNoSlaveTwice) {
  Child a({SENSOR_SIM_PATH, "--bus", TempFile("scan_line_a.json", kLineA)});
  Child b({SENSOR_SIM_PATH, "--bus", TempFile("scan_line_b.json", kLineB)});
  const std::string line_a = SimPath(a);
  const std::string line_b = SimPath(b);
  ASSERT_FALSE(line_a.empty());
  ASSERT_FALSE(line_b.empty());
  const std::string config = ConfigPath("scan_extend.json");
  // The temporary stream is closed at the end of this statement, so the whole file is on disk
  // before the bench reads it. Id 7 is the highest, so the next scan must go on with 8 and 9.
  std::ofstream(config) << R"({"devices": [{"data_id": 7, "port": "emulated",
    "settings": {"appSetting": {"version": 1, "b_mode": 4}}}]})";

  const std::string scan_a =
      "scan " + line_a + " --slaves 1-2 --bauds 9600 --write-config " + config;
  ASSERT_EQ(Bench(scan_a).exit_code, 0);
  EXPECT_EQ(DataIds(DevicesOf(config)), (std::vector<unsigned int>{7, 8, 9}));
  const std::string after_a = TextOf(config);

  // The very same command again. Both slaves are found in the config, so nothing is written and
  // the text stays identical.
  const Outcome again = Bench(scan_a);
  ASSERT_EQ(again.exit_code, 0) << again.output;
  EXPECT_THAT(again.output,
              HasSubstr("already dev 8 of " + config + ": not added again"));
  EXPECT_THAT(again.output,
              HasSubstr("already dev 9 of " + config + ": not added again"));
  EXPECT_THAT(again.output, Not(HasSubstr("written to")));
  EXPECT_EQ(TextOf(config), after_a);

  // --first-data-id overrides the count from the highest id: the two new entries get 20 and 21,
  // not 10 and 11. Of slaves 1 to 5 only 1 and 5 are on this line.
  const Outcome second = Bench("scan " + line_b +
                               " --slaves 1-5 --bauds 9600 --first-data-id 20 "
                               "--write-config " +
                               config);
  ASSERT_EQ(second.exit_code, 0) << second.output;
  const Json::Value devices = DevicesOf(config);
  ASSERT_EQ(DataIds(devices), (std::vector<unsigned int>{7, 8, 9, 20, 21}));
  EXPECT_EQ(devices[3]["port"], line_b);
  EXPECT_EQ(devices[3]["settings"]["link"]["slave"], 1);
  EXPECT_EQ(devices[4]["settings"]["link"]["slave"], 5);
  // The backup holds the state just before the last write, with ids 7 to 9, not the config the
  // test began with.
  EXPECT_EQ(TextOf(config + ".bak"), after_a);
  EXPECT_EQ(Bench("check " + config).exit_code, 0);
  EXPECT_EQ(a.Interrupt(), 0);
  EXPECT_EQ(b.Interrupt(), 0);
}

// Refused before any probe: a reference given in half, out of range, and a
// config to extend that LoadConfig refuses, which stays as it was.
TEST(ScanWritesConfig, RefusesWhatItCannotUseBeforeItScans) {
  // JSON cut off inside the array, so it cannot be parsed.
  const std::string broken = TempFile("scan_broken.json", "{\"devices\": [");
  // `said` is the piece of the message that points at the cause: the missing option, the range or
  // the path.
  const struct {
    std::string arguments;
    std::string said;
  } kRefused[] = {
      {"--room-temperature 20", "--room-humidity"},
      {"--room-humidity 40", "--room-temperature"},
      {"--room-temperature 20 --room-humidity 120", "out of range"},
      {"--write-config " + broken, broken},
      {"--write-config /nonexistent/site.json", "/nonexistent"},
  };
  for (const auto& refused : kRefused) {
    // /dev/null stands in for the line. A message about the serial port would mean that the scan
    // had got as far as the port before it refused.
    const Outcome outcome =
        Bench("scan /dev/null --slaves 1 " + refused.arguments);
    EXPECT_EQ(outcome.exit_code, 2) << refused.arguments << "\n"
                                    << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(refused.said)) << refused.arguments;
    EXPECT_THAT(outcome.output, Not(HasSubstr("serial port")))
        << outcome.output;
  }
  // A refused config must not be repaired, emptied or overwritten.
  EXPECT_EQ(TextOf(broken), "{\"devices\": [");
}

}  // namespace
