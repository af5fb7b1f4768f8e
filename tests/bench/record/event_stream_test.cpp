// A run's events reach every sink alike: for one run with every kind of
// event, the console, the trace and the CSV file hold the same events at the
// same times, the summary counts what they hold, and an event of the line
// is said once for the line, naming its devices.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "tests/bench/record/csv_rows.h"
#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

// One event as a sink holds it: when (to the second, or the millisecond),
// on which devices ("7" or "7 8 9"), what.
struct Seen {
  std::string time;
  std::string devices;
  std::string name;
  bool operator==(const Seen& other) const {
    return time == other.time && devices == other.devices && name == other.name;
  }
};

std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << seen.time << " [" << seen.devices << "] " << seen.name;
}

std::vector<Seen> ToSeconds(std::vector<Seen> events) {
  for (Seen& event : events) event.time = event.time.substr(0, 19);
  return events;
}

std::vector<Seen> TraceEvents(const std::string& path) {
  std::vector<Seen> out;
  for (const std::string& text : Lines(path)) {
    Json::Value line;
    EXPECT_TRUE(Json::Reader().parse(text, line)) << text;
    // A line's summary at the end of the run is the trace's alone.
    if (!line.isMember("event") || line["event"] == "line summary") continue;
    std::string devices;
    if (line.isMember("devs")) {
      for (const Json::Value& dev : line["devs"]) {
        devices += (devices.empty() ? "" : " ") + dev.asString();
      }
    } else {
      devices = line["dev"].asString();
    }
    EXPECT_TRUE(line["t"].isInt64()) << text;
    out.push_back({line["time"].asString(), devices, line["event"].asString()});
  }
  return out;
}

std::vector<Seen> CsvEvents(const std::string& path) {
  const csv_rows::Table table = csv_rows::Read(path);
  EXPECT_FALSE(table.columns.empty());
  EXPECT_EQ(table.ragged, 0u);
  std::vector<Seen> out;
  for (const csv_rows::Row& row : table.rows) {
    out.push_back({row.at("time"), row.at("device"), row.at("event")});
  }
  return out;
}

// The console's lines of events, by what they say; a held spike is said on
// its reading's line, after the spike's own event.
std::vector<Seen> ConsoleEvents(const std::string& output) {
  static const std::pair<std::regex, const char*> kSaid[] = {
      {std::regex("^reading "), "reading"},
      {std::regex("^no answer within "), "no answer"},
      {std::regex("^bad frame dropped"), "bad frame"},
      {std::regex("^late frame dropped"), "late frame"},
      {std::regex("^adapter echo skipped"), "adapter echo"},
      {std::regex("^port down: "), "port down"},
      {std::regex("^line not quiet: "), "line not quiet"},
      {std::regex("^two answers in one round: "), "two answers"},
      {std::regex("^port .* failed: "), "port failed"},
      {std::regex("^port .* reopened$"), "port reopened"},
      {std::regex("^reopening .* failed: "), "reopen failed"},
      {std::regex("^alarm raised "), "alarm raised"},
      {std::regex("^alarm cleared "), "alarm cleared"},
      {std::regex("^change report "), "change report"},
      {std::regex("^round \\d+ slipped: "), "slipped round"},
      {std::regex(" rounds in a row: polled less often"), "polled less often"},
      {std::regex("^answering again: polled every round"),
       "polled at full rate"},
  };
  static const std::regex kLine(
      "^(\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d)  dev ([0-9, ]+)  (.*)$");
  static const std::regex kException(
      "^exception response \\(round \\d+\\): "
      "([0-9A-F]{2}) ");
  std::vector<Seen> out;
  std::istringstream in(output);
  for (std::string text; std::getline(in, text);) {
    std::smatch line;
    if (!std::regex_match(text, line, kLine)) continue;
    std::string devices = line[2];
    devices = std::regex_replace(devices, std::regex(", "), " ");
    const std::string said = line[3];
    std::smatch code;
    if (std::regex_search(said, code, kException)) {
      out.push_back({line[1], devices, "exception " + code[1].str()});
      continue;
    }
    for (const auto& [pattern, name] : kSaid) {
      if (!std::regex_search(said, pattern)) continue;
      if (said.find("  spike held (sensor ") != std::string::npos) {
        out.push_back({line[1], devices, "spike held"});
      }
      out.push_back({line[1], devices, name});
      break;
    }
  }
  return out;
}

unsigned int Count(const std::vector<Seen>& events, const std::string& devices,
                   const std::string& name) {
  unsigned int n = 0;
  for (const Seen& event : events) {
    if (event.devices == devices && event.name == name) ++n;
  }
  return n;
}

// Three sensors on one line that go away and come back: one echoed, with
// spikes, drops and an alarm that comes and goes; one that garbles and is
// busy at times; one with change reports. A fourth on its own line answers
// late at times. The line's timeout is longer than the interval, so rounds
// slip.
TEST(EventStreamOverPty, EverySinkHoldsTheSameEventsAtTheSameTimes) {
  const std::string sensors = TempFile("stream_bus.json", R"({"sensors": [
    {"slave": 1, "version": 1, "profile": {"echo": true, "spike_every": 4,
      "drop_every": 5,
      "temperature": {"kind": "steps", "values": [23, 25], "hold": 2}}},
    {"slave": 2, "version": 5, "profile": {"garble_every": 3,
      "busy_every": 4}},
    {"slave": 3, "version": 1, "profile": {
      "temperature": {"kind": "steps", "values": [21, 22]}}}]})");
  const std::string slow = TempFile("stream_slow.json", R"({"sensors": [
    {"slave": 1, "version": 11, "profile": {"late_every": 3,
      "late_ms": 450}}]})");
  const std::string link = ::testing::TempDir() + "stream_tty";
  auto first = std::make_unique<Child>(
      std::vector<std::string>{SENSOR_SIM_PATH, "--bus", sensors});
  PointLink(link, SimPath(*first));
  Child slow_sim({SENSOR_SIM_PATH, "--bus", slow});
  const std::string slow_path = SimPath(slow_sim);
  const std::string config = TempFile("stream.json", R"({"devices": [
    {"data_id": 7, "port": ")" + link + R"(",
     "settings": {"appSetting": {"version": 1, "b_mode": 3},
                  "link": {"slave": 1, "timeout_ms": 300},
                  "thresholdSetting": {"017010": {"SignalName": "温度",
                    "NMAlarmID": "0170100", "ID": "911143000001",
                    "SignalNumber": 1}}},
     "host": {"alarm_level": {"017010": 2}, "alarm_limit": {"017010": 24}}},
    {"data_id": 8, "port": ")" + link + R"(",
     "settings": {"appSetting": {"version": 5, "b_mode": 4},
                  "link": {"slave": 2, "timeout_ms": 300}}},
    {"data_id": 9, "port": ")" + link + R"(",
     "settings": {"appSetting": {"version": 1, "b_mode": 1},
                  "link": {"slave": 3, "timeout_ms": 300}},
     "host": {"ao_settings": {"911143000001": {"absolute_enabled": true,
                                               "absolute_delta": 0.5}}}},
    {"data_id": 10, "port": ")" + slow_path + R"(",
     "settings": {"appSetting": {"version": 11, "b_mode": 4},
                  "link": {"slave": 1, "timeout_ms": 300}}}]})");
  const std::string dir = ::testing::TempDir();
  const std::string trace = dir + "stream.trace";
  const std::string csv = dir + "stream.csv";
  Child bench({SENSOR_BENCH_PATH, "run", config, "--rounds", "0", "--interval",
               "0.1", "--trace", trace, "--csv", csv});
  std::string seen;
  Until(bench,
        {"alarm cleared", "spike held", "adapter echo", "bad frame",
         "exception response", "change report", "no answer", "slipped"},
        seen);
  // Device 10's late answer comes in its next round, right in front of
  // that round's own: the round takes neither ("two answers"), or, when
  // the two came apart, its answer after the late one is a late frame.
  while (seen.find("late frame") == std::string::npos &&
         seen.find("two answers") == std::string::npos) {
    const std::string line = bench.Line();
    if (line.empty()) break;
    seen += line;
  }
  // The line goes away, its link with it, and comes back elsewhere.
  PointLink(link, dir + "no_such_stream_tty");
  first->Interrupt();
  Until(bench, "; next attempt in ", seen);
  Child second({SENSOR_SIM_PATH, "--bus", sensors});
  PointLink(link, SimPath(second));
  Until(bench, " reopened", seen);
  const size_t reopened = seen.size();
  while (seen.find("dev 7  reading", reopened) == std::string::npos) {
    const std::string line = bench.Line();
    if (line.empty()) break;
    seen += line;
  }
  bench.Interrupt();
  const std::string output = seen + bench.Rest();

  const std::vector<Seen> traced = TraceEvents(trace);
  const std::vector<Seen> rows = CsvEvents(csv);
  const std::vector<Seen> said = ConsoleEvents(output);
  EXPECT_EQ(rows, traced);
  EXPECT_EQ(said, ToSeconds(traced));

  std::set<std::string> kinds;
  for (const Seen& event : traced) kinds.insert(event.name);
  for (const char* kind :
       {"reading", "no answer", "bad frame", "exception 04", "adapter echo",
        "spike held", "port down", "port failed", "port reopened",
        "reopen failed", "alarm raised", "alarm cleared", "change report",
        "slipped round"}) {
    EXPECT_EQ(kinds.count(kind), 1u) << kind << " is missing";
  }
  EXPECT_GE(kinds.count("late frame") + kinds.count("two answers"), 1u)
      << "late frame or two answers is missing";

  // The line's events once for the line, naming its three devices.
  EXPECT_EQ(Count(traced, "7 8 9", "port failed"), 1u);
  EXPECT_EQ(Count(traced, "7 8 9", "port reopened"), 1u);
  for (const char* dev : {"7", "8", "9"}) {
    EXPECT_EQ(Count(traced, dev, "port failed"), 0u) << dev;
  }
  EXPECT_THAT(output, HasSubstr("dev 7, 8, 9  port " + link + " failed: "));
  // The trace keeps what failed, as the console says it.
  for (const Json::Value& line : TraceOf(trace)) {
    const std::string event = line["event"].asString();
    if (event != "port failed" && event != "reopen failed") continue;
    ASSERT_TRUE(line["why"].isString()) << event;
    EXPECT_THAT(output, HasSubstr(" failed: " + line["why"].asString() + ";"))
        << event;
  }

  // The summary counts what the stream holds.
  for (const char* dev : {"7", "8", "9", "10"}) {
    std::ostringstream line;
    line << "dev " << dev << ": rounds ";
    const size_t at = output.find(line.str());
    ASSERT_NE(at, std::string::npos) << dev;
    std::ostringstream counts;
    counts << "readings " << Count(traced, dev, "reading") << ", timeouts "
           << Count(traced, dev, "no answer") << ", bad frames "
           << Count(traced, dev, "bad frame") << ", late frames "
           << Count(traced, dev, "late frame") << ", exceptions "
           << Count(traced, dev, "exception 04");
    EXPECT_THAT(output.substr(at, output.find('\n', at) - at),
                HasSubstr(counts.str()));
  }
  EXPECT_THAT(output, HasSubstr("port failures 1\n"));
}

}  // namespace
