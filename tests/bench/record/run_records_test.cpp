// What a run records of each event and of each line: one run of emulated
// sensors that spike, raise and clear an alarm, report changes, drop,
// garble, answer late, answer with an exception and go silent. Its CSV rows
// carry what each event says, its line summary counts every device's
// rounds by how they ended, and the replay of its capture sums its line up
// as the run did.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/bench/record/csv_rows.h"
#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

// The columns after the event's name, and which of them each kind fills.
const std::vector<std::string> kSaidColumns = {
    "signal",  "value",    "alarm", "level", "limit", "sensor_temperature",
    "late_ms", "exception"};

const std::map<std::string, std::set<std::string>> kFilledByKind = {
    {"reading", {}},
    {"no answer", {}},
    {"bad frame", {}},
    {"polled less often", {}},
    {"change report", {"signal", "value"}},
    {"alarm raised", {"value", "alarm", "level", "limit"}},
    {"alarm cleared", {"value", "alarm", "level", "limit"}},
    {"spike held", {"sensor_temperature"}},
    {"late frame", {"late_ms"}},
    {"exception 04", {"exception"}},
};

double NumberOf(const std::string& cell) { return std::stod(cell); }

class RunRecords : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const std::string config = TempFile("records.json", R"({"devices": [
    {"data_id": 7, "port": "emulated:room",
     "settings": {"appSetting": {"version": 1, "b_mode": 1},
                  "link": {"slave": 1, "timeout_ms": 300}},
     "host": {"ao_settings": {"911143000001": {"absolute_enabled": true,
                                               "absolute_delta": 0.5}}},
     "emulator": {"temperature": {"kind": "steps", "values": [23, 25],
                                  "hold": 2},
                  "spike_every": 4, "spike_rise": 7.5, "drop_every": 5}},
    {"data_id": 8, "port": "emulated:room",
     "settings": {"appSetting": {"version": 11, "b_mode": 5},
                  "link": {"slave": 2, "timeout_ms": 300},
                  "thresholdSetting": {"room": {"ID": "911643001",
                    "SignalName": "温度", "UpValue": 30,
                    "UpReconverValue": 28, "UpAlarmLevel": 2}}},
     "emulator": {"temperature": {"kind": "ramp", "from": 25, "to": 33,
                                  "per_round": 2},
                  "garble_every": 3, "busy_every": 4}},
    {"data_id": 10, "port": "emulated:room",
     "settings": {"appSetting": {"version": 11, "b_mode": 4},
                  "link": {"slave": 3, "timeout_ms": 300}},
     "emulator": {"late_every": 3, "late_ms": 450}},
    {"data_id": 11, "port": "emulated:room",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 4, "timeout_ms": 300}},
     "emulator": {"drop_every": 1}}
  ]})");
    config_ = new std::string(config);
    const std::string dir = ::testing::TempDir();
    const Outcome run =
        Bench("run " + config + " --rounds " + std::to_string(kRounds) +
              " --interval 0 --csv " + dir + "records.csv --trace " + dir +
              "records.trace --capture " + dir + "records.capture");
    output_ = new std::string(run.output);
    ASSERT_EQ(run.exit_code, 0) << run.output;
  }
  static void TearDownTestSuite() {
    delete config_;
    delete output_;
  }

  static std::string Path(const std::string& name) {
    return ::testing::TempDir() + name;
  }
  // The trace's line summaries.
  static std::vector<Json::Value> Summaries(const std::string& trace) {
    std::vector<Json::Value> out;
    for (const Json::Value& line : ReplayableTraceOf(trace)) {
      if (line.get("event", "") == "line summary") out.push_back(line);
    }
    return out;
  }

  static constexpr int kRounds = 16;
  static std::string* config_;
  static std::string* output_;
};

std::string* RunRecords::config_ = nullptr;
std::string* RunRecords::output_ = nullptr;

TEST_F(RunRecords, CsvRowsCarryWhatTheirEventSaysAndNothingElse) {
  const csv_rows::Table table = csv_rows::Read(Path("records.csv"));
  std::vector<std::string> header = {"time",     "device",    "temperature",
                                     "humidity", "registers", "event"};
  header.insert(header.end(), kSaidColumns.begin(), kSaidColumns.end());
  EXPECT_EQ(table.columns, header);
  EXPECT_EQ(table.ragged, 0u);

  std::set<std::string> seen;
  for (const csv_rows::Row& row : table.rows) {
    const std::string& kind = row.at("event");
    const auto filled = kFilledByKind.find(kind);
    ASSERT_NE(filled, kFilledByKind.end()) << "a row of " << kind;
    seen.insert(kind);
    for (const std::string& column : kSaidColumns) {
      EXPECT_EQ(row.at(column).empty(), filled->second.count(column) == 0)
          << kind << " at " << row.at("time") << ": " << column << " is \""
          << row.at(column) << "\"";
    }
    // Each holds what the console said of it.
    if (kind == "change report") {
      EXPECT_EQ(row.at("signal"), "911143000001");
      EXPECT_THAT(*output_, HasSubstr("dev 7  change report  911143000001 = " +
                                      row.at("value")));
    } else if (kind == "alarm raised") {
      EXPECT_EQ(row.at("alarm"), "911643001001");
      EXPECT_EQ(row.at("level"), "2");
      EXPECT_EQ(row.at("limit"), "30.00");
      EXPECT_GE(NumberOf(row.at("value")), 30.0);
    } else if (kind == "alarm cleared") {
      EXPECT_EQ(row.at("alarm"), "911643001001");
      EXPECT_EQ(row.at("limit"), "28.00");  // its recovery value
      EXPECT_LE(NumberOf(row.at("value")), 28.0);
    } else if (kind == "spike held") {
      EXPECT_THAT(*output_, HasSubstr("spike held (sensor " +
                                      row.at("sensor_temperature") + " C)"));
    } else if (kind == "late frame") {
      // Answered 450 ms after the request, 300 ms its timeout.
      EXPECT_GE(NumberOf(row.at("late_ms")), 150.0);
    } else if (kind == "exception 04") {
      EXPECT_EQ(row.at("exception"), "04");
    }
  }
  for (const auto& [kind, columns] : kFilledByKind) {
    EXPECT_EQ(seen.count(kind), 1u) << kind << " is missing";
  }
}

// The counts of each device add up to the rounds of the run, and agree
// with the summary's own counts of readings, bad frames and exceptions.
TEST_F(RunRecords, LineSummaryCountsEveryRoundOfEachDeviceByHowItEnded) {
  const std::vector<Json::Value> summaries = Summaries(Path("records.trace"));
  ASSERT_EQ(summaries.size(), 1u);
  const Json::Value& rounds = summaries.front()["rounds"];
  ASSERT_EQ(rounds.size(), 4u);
  for (const std::string& dev : rounds.getMemberNames()) {
    const Json::Value& ended = rounds[dev];
    unsigned int sum = 0;
    for (const char* outcome : {"reading", "no_answer", "garbled", "exception",
                                "port_down", "skipped"}) {
      ASSERT_TRUE(ended[outcome].isUInt()) << dev << " " << outcome;
      sum += ended[outcome].asUInt();
    }
    EXPECT_EQ(sum, static_cast<unsigned int>(kRounds)) << "dev " << dev;
  }
  // dev 8 garbles and is busy: its bad frames are rounds of garbage, not
  // of silence, though each also ran into the timeout.
  const Json::Value& faulty = rounds["8"];
  EXPECT_GT(faulty["garbled"].asUInt(), 0u);
  EXPECT_GT(faulty["exception"].asUInt(), 0u);
  EXPECT_EQ(faulty["no_answer"].asUInt(), 0u);
  EXPECT_THAT(
      *output_,
      HasSubstr("dev 8: rounds 16, readings " + faulty["reading"].asString() +
                ", timeouts " + faulty["garbled"].asString() + ", bad frames " +
                faulty["garbled"].asString() + ", late frames 0, exceptions " +
                faulty["exception"].asString()));
  // dev 7 drops, dev 10's late answers come after its timeout.
  for (const char* dev : {"7", "10"}) {
    EXPECT_GT(rounds[dev]["no_answer"].asUInt(), 0u) << dev;
    EXPECT_GT(rounds[dev]["reading"].asUInt(), 0u) << dev;
  }
  // dev 11 never answers: polled less often, its other rounds skipped.
  EXPECT_EQ(rounds["11"]["reading"].asUInt(), 0u);
  EXPECT_THAT(*output_, HasSubstr("dev 11: rounds 16, readings 0, timeouts " +
                                  rounds["11"]["no_answer"].asString()));
  EXPECT_THAT(*output_, HasSubstr(", skipped " +
                                  rounds["11"]["skipped"].asString() + "\n"));
  EXPECT_GT(rounds["11"]["skipped"].asUInt(), 0u);
}

TEST_F(RunRecords, ReplayOfTheCaptureSumsUpItsLineAsTheRunDid) {
  const Outcome replay =
      Bench("replay " + *config_ + " --capture " + Path("records.capture") +
            " --trace " + Path("records_replay.trace"));
  ASSERT_EQ(replay.exit_code, 0) << replay.output;
  const std::vector<Json::Value> live = Summaries(Path("records.trace"));
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(Summaries(Path("records_replay.trace")), live);
  EXPECT_THAT(replay.output, Not(HasSubstr("records no interval")));
}

}  // namespace
