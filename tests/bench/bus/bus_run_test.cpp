// sensor-bench run with several devices on one line: one owner, one
// transaction at a time, a dead slave costing the line only its timeout,
// line settings that must agree, and a real port shared by two entries.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <regex>
#include <string>

#include "tests/bench/tool_runner.h"

namespace {

using namespace tool_runner;
using ::testing::HasSubstr;

// The trace never shows a device's request while another's is on the line:
// each round's request is answered (published) before the next request.
void ExpectOneTransactionAtATime(const std::vector<Json::Value>& trace) {
  // -1 stands for a free line. It cannot be mistaken for a device, as a negative data id is
  // refused in a config.
  int in_flight = -1;
  for (const Json::Value& line : trace) {
    const int dev = line["dev"].asInt();
    if (line["call"] == "modbus_read_registers" ||
        line["call"] == "modbus_read_input_registers") {
      // The same device may ask again before it publishes, because a version 5 sensor needs two
      // requests for one reading. A request from another device in between is the failure.
      EXPECT_TRUE(in_flight == -1 || in_flight == dev)
          << "dev " << dev << " asked while dev " << in_flight << " waited";
      in_flight = dev;
    } else if (line["call"] == "SendSP") {
      // Publishing is the one thing that frees the line here, so the check suits runs in which
      // each request leads to a reading.
      in_flight = -1;
    }
  }
}

// Adds up the lines for one call of one device. The && yields a bool, which counts as 1 or 0, and
// a line without either member matches nothing.
int Count(const std::vector<Json::Value>& trace, const char* call, int dev) {
  int n = 0;
  for (const Json::Value& line : trace) {
    n += line["call"] == call && line["dev"] == dev;
  }
  return n;
}

// Three sensor versions share the bus "room" under different slave addresses. Three devices with
// four rounds each make the 12 transactions expected in the bus summary.
TEST(BusRunOverPty, DevicesOnOneEmulatedBusTakeTurnsOnTheLine) {
  // The long timeouts leave time for waiting on a slow machine. A single timeout would cost a
  // reading and upset the counts below.
  const std::string config = TempFile("bus_turns.json", R"({"devices": [
    {"data_id": 1, "port": "emulated:room",
     "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 1, "timeout_ms": 10000}}},
    {"data_id": 2, "port": "emulated:room",
     "settings": {"appSetting": {"version": 11, "b_mode": 4},
                  "link": {"slave": 2, "timeout_ms": 10000}},
     "emulator": {"temperature": 19.5}},
    {"data_id": 3, "port": "emulated:room",
     "settings": {"appSetting": {"version": 5, "b_mode": 4},
                  "link": {"slave": 3, "timeout_ms": 10000}},
     "emulator": {"temperature": -5}}
  ]})");
  const std::string trace = ::testing::TempDir() + "bus_turns.trace";
  // No pause between rounds: the devices contend for the line all along.
  const Outcome outcome =
      Bench("run " + config + " --rounds 4 --interval 0 --trace " + trace);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  const std::vector<Json::Value> lines = TraceOf(trace);
  ExpectOneTransactionAtATime(lines);
  for (const int dev : {1, 2, 3}) {
    // Each device gets its full four readings, so taking turns leaves none of them behind even
    // with no pause between rounds.
    EXPECT_EQ(Count(lines, "SendSP", dev), 4) << "dev " << dev;
  }
  // The devices have different temperatures, so an answer handed to the wrong one would show up as
  // a wrong value.
  EXPECT_THAT(outcome.output,
              HasSubstr("dev 2  reading  v11 mode 4   19.50 C"));
  EXPECT_THAT(outcome.output, HasSubstr("dev 3  reading  v5 mode 4   -5.00 C"));
  // One transaction a round, version 5's two requests in one.
  EXPECT_THAT(outcome.output,
              HasSubstr("bus emulated:room: devices 1, 2, 3; transactions 12"));
  EXPECT_THAT(outcome.output, HasSubstr("bad frames 0, late frames 0"));
}

// A pseudo-terminal has no wire, so transactions follow each other at once;
// a link with strict silence (a pty bridged to a real line) keeps the
// 3.5-character pause between one answer and the next request: 4 ms at
// 9600 baud.
TEST(BusRunOverPty, StrictSilenceKeepsThePauseBetweenTransactions) {
  const std::string config = TempFile("bus_silence.json", R"({"devices": [
    {"data_id": 1, "port": "emulated:bridged",
     "settings": {"appSetting": {"b_mode": 4},
                  "link": {"slave": 1, "timeout_ms": 10000,
                           "strict_silence": true}}},
    {"data_id": 2, "port": "emulated:bridged",
     "settings": {"appSetting": {"b_mode": 4},
                  "link": {"slave": 2, "timeout_ms": 10000,
                           "strict_silence": true}}}
  ]})");
  const std::string capture = ::testing::TempDir() + "bus_silence.capture";
  const Outcome outcome =
      Bench("run " + config + " --rounds 3 --interval 0 --capture " + capture);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  // Time of the latest received bytes, with -1 until there are some. The times are in
  // microseconds.
  long long last_rx = -1;
  int requests_after_an_answer = 0;
  for (const Json::Value& line : TraceOf(capture)) {
    // Each received piece moves the time forward, so the pause is measured from the last piece of
    // an answer and not from its first.
    if (line.isMember("rx")) last_rx = line["t"].asInt64();
    if (line.isMember("tx") && last_rx >= 0) {
      // The limit of 3500 is a little below the 4 ms of the pause, which leaves room for rounding
      // and for the moment at which the times are taken.
      EXPECT_GE(line["t"].asInt64() - last_rx, 3500) << line.toStyledString();
      ++requests_after_an_answer;
    }
  }
  // Two devices with three rounds make six requests. The first has no answer before it and is not
  // counted, which leaves five.
  EXPECT_EQ(requests_after_an_answer, 5);
}

TEST(BusRunOverPty, DeadSlaveCostsTheBusOnlyItsTimeout) {
  // Device 1 drops each answer, so its three rounds hold the line for about 3 * 300 ms in all.
  const std::string config = TempFile("bus_dead.json", R"({"devices": [
    {"data_id": 1, "port": "emulated:line",
     "settings": {"appSetting": {"b_mode": 4},
                  "link": {"slave": 1, "timeout_ms": 300}},
     "emulator": {"drop_every": 1}},
    {"data_id": 2, "port": "emulated:line",
     "settings": {"appSetting": {"b_mode": 4},
                  "link": {"slave": 2, "timeout_ms": 300}}}
  ]})");
  const std::string trace = ::testing::TempDir() + "bus_dead.trace";
  const Outcome outcome =
      Bench("run " + config + " --rounds 3 --interval 0 --trace " + trace);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  EXPECT_THAT(outcome.output, HasSubstr("dev 1: rounds 3, readings 0, "
                                        "timeouts 3"));
  // Device 2 has the same 300 ms timeout that it must wait out for device 1. That it counts no
  // timeouts shows that waiting for the line is not charged to its own answer.
  EXPECT_THAT(outcome.output, HasSubstr("dev 2: rounds 3, readings 3, "
                                        "timeouts 0"));
  const std::vector<Json::Value> lines = TraceOf(trace);
  // The live device's rounds go between the dead one's: one each in turn.
  std::string order;
  for (const Json::Value& line : lines) {
    if (line["call"] == "modbus_read_registers") {
      order += std::to_string(line["dev"].asInt());
    }
  }
  // A retry of the dead slave, or two rounds in a row for the live one, would break the
  // alternation, as in "112212".
  EXPECT_EQ(order, "121212");
}

TEST(BusRun, LineSettingsOfOneBusMustAgree) {
  // Device 4 keeps the defaults of 9600 baud, parity N and 1 stop bit, and device 9 changes one of
  // them. The message gives the earlier entry's value first.
  const std::pair<const char*, const char*> kCases[] = {
      {R"("baud": 19200)", "baud 9600 and 19200"},
      {R"("parity": "E")", "parity N and E"},
      {R"("stop_bits": 2)", "stop_bits 1 and 2"},
  };
  for (const auto& [link, difference] : kCases) {
    const std::string config =
        TempFile("bus_disagree.json", std::string(R"({"devices": [
      {"data_id": 4, "port": "emulated:hall", "settings": {"link": {"slave": 1}}},
      {"data_id": 9, "port": "emulated:hall", "settings": {"link": {"slave": 2, )") +
                                          link + "}}}]}");
    const Outcome outcome = Bench("run " + config + " --rounds 1");
    // Refused with 2, as a fault in the config. One line cannot be opened with two different
    // settings, so neither device is run.
    EXPECT_EQ(outcome.exit_code, 2) << outcome.output;
    EXPECT_THAT(outcome.output,
                HasSubstr(std::string("dev 4 and dev 9 share emulated:hall but "
                                      "their link settings differ: ") +
                          difference));
  }
}

TEST(BusCheck, NamesTheEntriesThatCannotShareTheirLine) {
  const std::string config = TempFile("bus_check.json", R"({"devices": [
    {"data_id": 1, "port": "/dev/ttyUSB0", "settings": {"appSetting": {"b_mode": 4}, "link": {"slave": 1}}},
    {"data_id": 2, "port": "/dev/ttyUSB0",
     "settings": {"appSetting": {"b_mode": 4}, "link": {"slave": 2, "baud": 19200}}},
    {"data_id": 3, "port": "emulated:hall", "settings": {"appSetting": {"b_mode": 4}, "link": {"slave": 4}}},
    {"data_id": 4, "port": "emulated:hall", "settings": {"appSetting": {"b_mode": 4}, "link": {"slave": 4}}},
    {"data_id": 5, "port": "/dev/ttyUSB1", "settings": {"appSetting": {"b_mode": 4}, "link": {"baud": 14400}}},
    {"data_id": 6, "port": "emulated", "settings": {"appSetting": {"b_mode": 4}, "link": {"slave": 4}}}]})");
  const Outcome outcome = Bench("check " + config);
  // Devices 1 and 2 disagree on their line: run refuses it, so check fails.
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_THAT(
      outcome.output,
      HasSubstr("dev 2: warning: shares /dev/ttyUSB0 with dev 1 but its "
                "link settings differ: baud 9600 and 19200"));
  // Two sensors at one address: run cannot make the emulated bus.
  EXPECT_THAT(outcome.output,
              HasSubstr("check: run fails line emulated:hall: two sensors at "
                        "slave address 4 (dev 3 and dev 4)"));
  EXPECT_THAT(outcome.output,
              HasSubstr("dev 5: warning: link \"baud\" 14400 is not a rate "
                        "the serial port can set"));
  // An emulated sensor of its own shares no line.
  EXPECT_THAT(outcome.output, ::testing::Not(HasSubstr("dev 6: warning")));
  // With the two serial lines' warnings of no room for an answer timeout.
  EXPECT_THAT(outcome.output, HasSubstr("check: 4 warning(s)"));
}

TEST(BusRun, UnknownLinkKeysAreRefused) {
  // Both are near misses of real keys, "baud" and "timeout_ms". Were they ignored, the device
  // would run with the default and nobody would be told.
  for (const char* key : {"baudrate", "timeout"}) {
    const std::string config =
        TempFile("bus_link_key.json",
                 std::string(R"({"devices": [{"data_id": 5, "port": "emulated",
          "settings": {"link": {")") +
                     key + R"(": 1}}}]})");
    const Outcome outcome = Bench("run " + config + " --rounds 1");
    EXPECT_EQ(outcome.exit_code, 2) << outcome.output;
    EXPECT_THAT(outcome.output, HasSubstr(std::string("dev 5: link key \"") +
                                          key + "\" is unknown"));
  }
}

// Two entries naming one serial port: the bench opens it once and the
// sensors behind it (sensor-sim's bus on a pty) answer in turn.
TEST(BusRunOverPty, EntriesNamingOnePortShareIt) {
  // Both sensors live in one child behind one pty, so the two config entries below have to name
  // the same path.
  const std::string bus = TempFile("bus_sim.json", R"({"sensors": [
    {"slave": 1, "version": 1, "profile": {"temperature": 25}},
    {"slave": 7, "version": 13, "profile": {"temperature": 18.5}}]})");
  Child sim({SENSOR_SIM_PATH, "--bus", bus});
  std::string path = sim.Line();
  ASSERT_FALSE(path.empty());
  path.pop_back();
  const std::string config = TempFile(
      "bus_port.json",
      R"({"devices": [
    {"data_id": 1, "port": ")" +
          path +
          R"(", "settings": {"appSetting": {"version": 1, "b_mode": 4},
                  "link": {"slave": 1, "timeout_ms": 10000}}},
    {"data_id": 2, "port": ")" +
          path +
          R"(", "settings": {"appSetting": {"version": 13, "b_mode": 4},
                  "link": {"slave": 7, "timeout_ms": 3000}}}]})");
  // The timeouts of the two entries differ, 10000 and 3000, and the run is still accepted: a
  // timeout belongs to a device and is not among the line settings that must agree.
  const std::string trace = ::testing::TempDir() + "bus_port.trace";
  const Outcome outcome =
      Bench("run " + config + " --rounds 5 --interval 0 --trace " + trace);
  ASSERT_EQ(outcome.exit_code, 0) << outcome.output;
  ExpectOneTransactionAtATime(TraceOf(trace));
  // Were the port opened twice, the two readers could take bytes of each other's answers. That
  // would show as bad frames, late frames or timeouts, so all three must be 0.
  EXPECT_THAT(outcome.output, HasSubstr("dev 1: rounds 5, readings 5, "
                                        "timeouts 0, bad frames 0, late "
                                        "frames 0"));
  EXPECT_THAT(outcome.output, HasSubstr("dev 2: rounds 5, readings 5, "
                                        "timeouts 0, bad frames 0, late "
                                        "frames 0"));
  EXPECT_THAT(outcome.output,
              HasSubstr("dev 2  reading  v13 mode 4   18.50 C"));
  // The simulator must still be running after the bench has closed the port, and must then stop
  // with 0 when interrupted.
  EXPECT_EQ(sim.Interrupt(), 0);
}

}  // namespace
