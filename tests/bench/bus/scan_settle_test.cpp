// sensor-bench scan settles versions whose registers look alike, never by a
// guess: each case is a sensor of one version on an emulated line, scanned
// with or without the room's reference reading, and the entry it prints is
// settled as the right version, or left unsettled with its candidates and
// no version; never a wrong one.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "tests/bench/bus/scan_output.h"
#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using scan_output::EntryOfSlave;
using scan_output::SettledAs;
using ::testing::HasSubstr;

// One sensor per slave address, at values where its look-alikes fit too.
const char* const kLookalikeBus = R"({"sensors": [
  {"slave": 1, "version": 3, "profile": {"temperature": 19.5, "humidity": 44.4}},
  {"slave": 2, "version": 2, "profile": {"temperature": 19.5, "humidity": 44.4}},
  {"slave": 3, "version": 7, "profile": {"temperature": 5.5, "humidity": 9}},
  {"slave": 4, "version": 10, "profile": {"temperature": 19.5, "humidity": 44.4}},
  {"slave": 5, "version": 4, "profile": {"temperature": 19.5, "humidity": 44.4}},
  {"slave": 6, "version": 6, "profile": {"temperature": 19.5, "humidity": 44.4}},
  {"slave": 7, "version": 1, "profile": {"temperature": 23, "humidity": 44}},
  {"slave": 8, "version": 5, "profile": {"temperature": 23, "humidity": 44}},
  {"slave": 9, "version": 11, "profile": {"temperature": 21.3, "humidity": 40.7}},
  {"slave": 10, "version": 11,
   "profile": {"temperature": 21.3, "humidity": 40.7, "answers_all": true}},
  {"slave": 11, "version": 12, "profile": {"temperature": 21.3, "humidity": 40.7}},
  {"slave": 12, "version": 12,
   "profile": {"temperature": 21.3, "humidity": 40.7, "answers_all": true}},
  {"slave": 13, "version": 11, "profile": {"temperature": 21.5, "humidity": 40}},
  {"slave": 14, "version": 13, "profile": {"temperature": 18.5, "humidity": 50}},
  {"slave": 15, "version": 3, "profile": {"temperature": 25, "humidity": 27}}]})";

// Both values belong together: scan refuses one without the other, so a case has either the pair
// or none.
struct Reference {
  double temperature;
  double humidity;
};

// One scan of one slave of kLookalikeBus and what its entry and report must show.
struct LookalikeCase {
  const char* what;
  int slave;
  std::optional<Reference> reference;
  // Not always the sensor's own version. Slave 4 is a version 10 sensor settled as 3, the same
  // table row, and slave 8 is a version 5 sensor settled as 1, which reads alike and costs less on
  // the wire.
  const char* settled_as;  // SettledAs: "3", or "[2,3,7]" while unsettled
  // Looked at only when a reference was given and the entry is settled. An unsettled case leaves
  // it false even where its report speaks of the tolerance.
  bool beyond_tolerance;
  // The empty string is found in every output, so such a case checks the entry alone.
  const char* said;  // a line of the scan's report, or ""
};

// The tie at the end: slave 15 holds 25 C and 27 %RH, which version 2, with the registers swapped,
// reads as 27 C and 25 %RH. Both are 1 C and 1 %RH from the reference 26/26, so neither is taken.
// Slave 13 stays open even with a reference, because versions 11 and 12 give the same reading when
// the low words are 0.
const LookalikeCase kCases[] = {
    {"2/3/7/10, a version 3 sensor without a reference", 1, std::nullopt,
     "[2,3,7]", false,
     "versions 3 and 10 are the same row of the plug-in's table: version 3 "
     "taken"},
    {"2/3/7/10, a version 3 sensor", 1, Reference{19.6, 44}, "3", false,
     "version 3 taken: nearest the reference 19.60 C, 44.00 %RH"},
    {"2/3/7/10, a version 2 sensor", 2, Reference{19.6, 44}, "2", false, ""},
    {"2/3/7/10, a version 7 sensor", 3, Reference{5.5, 9.2}, "7", false, ""},
    {"2/3/7/10, a version 7 sensor without a reference", 3, std::nullopt,
     "[2,3,7]", false, ""},
    {"3/10, a version 10 sensor", 4, Reference{19.4, 44.9}, "3", false,
     "versions 3 and 10 are the same row"},
    {"4/6, a version 4 sensor", 5, Reference{19, 46}, "4", false, ""},
    {"4/6, a version 4 sensor without a reference", 5, std::nullopt, "[4,6]",
     false, ""},
    {"4/6, a version 6 sensor", 6, Reference{19, 46}, "6", false, ""},
    {"1/5, a version 1 sensor", 7, std::nullopt, "1", false,
     "versions 1 and 5 read alike: version 1 taken, which costs least on the "
     "wire; version 5 costs two requests a round and has no spike filter"},
    {"1/5, a version 5 sensor, read alike", 8, Reference{23.5, 45}, "1", false,
     ""},
    {"11/12, a version 11 sensor", 9, std::nullopt, "11", false,
     "version 12 ruled out: holding register 604"},
    {"11/12, a version 11 sensor that answers all", 10, std::nullopt, "11",
     false, "version 12 ruled out: holding register 604"},
    {"11/12, a version 12 sensor", 11, std::nullopt, "12", false, ""},
    {"11/12, a version 12 sensor that answers all", 12, std::nullopt, "12",
     false, "version 11 ruled out: holding register 600"},
    {"11/12 whose low words are 0", 13, std::nullopt, "[11,12]", false,
     "read 21.50 C, 40.00 %RH alike"},
    {"11/12 whose low words are 0, with a reference", 13, Reference{21.5, 40},
     "[11,12]", false, "no version is clearly nearest"},
    {"one version, a reference beyond the tolerance", 14, Reference{25, 50},
     "13", true,
     "version 13 is -6.50 C, +0.00 %RH off the reference: beyond the "
     "tolerance: a sensor in the sun or miswired?"},
    {"4/6, a reference beyond the tolerance of each", 5, Reference{30, 70},
     "[4,6]", false, "beyond the tolerance: a sensor in the sun or miswired?"},
    {"2/3/7, a reference between two candidates", 15, Reference{26, 26},
     "[2,3,7]", false,
     "version 2 is 0.50 tolerances off, version 3 is 0.50 tolerances off"},
};

// %g writes 19.6 as "19.6" and 44 as "44", without the trailing zeros of std::to_string. Its six
// significant digits are enough for the references here.
std::string Number(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return text;
}

// One simulator serves all cases, but each scan asks for a single slave, so every case sees its
// own sensor only.
TEST(ScanSettles, LookalikeVersionsAsTheRightOneOrNotAtAll) {
  Child sim({SENSOR_SIM_PATH, "--bus",
             TempFile("scan_settle_bus.json", kLookalikeBus)});
  const std::string path = SimPath(sim);
  ASSERT_FALSE(path.empty());
  for (const LookalikeCase& c : kCases) {
    // Failures below name the case, since all cases share the same lines of code.
    SCOPED_TRACE(c.what);
    std::string arguments = "scan " + path + " --slaves " +
                            std::to_string(c.slave) + " --bauds 9600";
    // Without a reference both options are left out.
    if (c.reference) {
      arguments += " --room-temperature " + Number(c.reference->temperature) +
                   " --room-humidity " + Number(c.reference->humidity);
    }
    const Outcome outcome = Bench(arguments);
    ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
    // When no entry was printed this is null and already a failure; the lookups below then find
    // nothing.
    const Json::Value entry = EntryOfSlave(outcome.output, c.slave);
    EXPECT_EQ(SettledAs(entry), c.settled_as) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(c.said));
    const Json::Value& commissioning = entry["commissioning"];
    if (entry.isMember("unsettled")) {
      // The command keeps T, H and FILE as placeholders, because this scan was given no config to
      // write. SettleArguments in scan_config_test.cpp relies on the same wording for T and H.
      EXPECT_THAT(entry["unsettled"]["settle"].asString(),
                  HasSubstr(" --slaves " + std::to_string(c.slave) +
                            " --bauds 9600 --parity N --room-temperature T "
                            "--room-humidity H --write-config FILE"));
      EXPECT_FALSE(entry["unsettled"]["why"].asString().empty());
    }
    // A scan without a reference must not record one, and there is no deviation to check either.
    if (!c.reference) {
      EXPECT_FALSE(commissioning.isMember("reference")) << commissioning;
      continue;
    }
    // Compared exactly, so the value has to come through the command line and the JSON unrounded.
    EXPECT_EQ(commissioning["reference"]["temperature"].asDouble(),
              c.reference->temperature);
    // With several candidates there is no one reading to measure from, so the entry must not give
    // a deviation.
    if (entry.isMember("unsettled")) {
      EXPECT_FALSE(commissioning.isMember("deviation")) << commissioning;
      continue;
    }
    EXPECT_EQ(commissioning["beyond_tolerance"], c.beyond_tolerance);
    // The sign is reading minus reference: slave 14 reads 18.5 C against 25 C, which gives -6.5.
    // The margin is just over 0.01, room for two values each rounded to hundredths.
    EXPECT_NEAR(commissioning["deviation"]["temperature"].asDouble(),
                commissioning["reading"]["temperature"].asDouble() -
                    c.reference->temperature,
                0.011);
  }
  // The simulator must still be running after all the scans and end with status 0 when
  // interrupted.
  EXPECT_EQ(sim.Interrupt(), 0);
}

}  // namespace
