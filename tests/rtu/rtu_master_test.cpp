// The stand-in host's Modbus-RTU master: which received bytes become an
// answer to the request in flight, and which are dropped.
#include <gtest/gtest.h>

#include <chrono>

#include <json/reader.h>

#include "tests/rtu/rtu_test_support.h"

namespace {

using namespace rtu_test;
using std::chrono::milliseconds;

TEST(RtuFrame, CrcOfKnownFrames) {
  // Request and answer of a version-1 sensor as they appear on the line.
  EXPECT_EQ(standin::rtu::ReadRequest(1, 3, 1, 2),
            (Bytes{0x01, 0x03, 0x00, 0x01, 0x00, 0x02, 0x95, 0xCB}));
  const Bytes answer{0x01, 0x03, 0x04, 0x19, 0x64, 0x11, 0xC6, 0x30, 0xB2};
  EXPECT_TRUE(standin::rtu::CrcMatches(answer.data(), answer.size()));
  EXPECT_EQ(AnswerFrame(1, 3, {6500, 4550}), answer);
}

struct RtuMasterTest : ::testing::Test {
  RecordingDevice device;
  standin::RtuMaster::Clock::time_point now{};

  void SetUp() override {
    device.host_private().modbus.SetClock([this] { return now; });
    device.InitSetting(Json::Value());
  }
};

TEST_F(RtuMasterTest, RequestsGoToThePortWithTheLinkSlaveAddress) {
  Json::Value settings;
  settings["link"]["slave"] = 7;
  device.InitSetting(settings);
  device.modbus_read_input_registers(600, 6);
  ASSERT_EQ(device.sent.size(), 1u);
  EXPECT_EQ(device.sent[0], standin::rtu::ReadRequest(7, 4, 600, 6));
  // An answer from the default address is now a foreign frame.
  device.Feed(AnswerFrame(1, 4, {1, 2, 3, 4, 5, 6}));
  EXPECT_TRUE(device.payloads.empty());
  device.Feed(AnswerFrame(7, 4, {1, 2, 3, 4, 5, 6}));
  ASSERT_EQ(device.payloads.size(), 1u);
  EXPECT_EQ(device.payloads[0].table, SPModbus::INPUT_REGISTERS);
}

// What reaches the line after a request for two holding registers, cut
// into the chunks the port delivered.
struct LineCase {
  const char* name;
  std::vector<Bytes> chunks;
  bool delivered;
  unsigned int bad_frames;
  unsigned int late_frames;
};

const Bytes kGood = AnswerFrame(1, 3, {6500, 4550});
// The request itself, as an adapter without echo suppression hands it back.
const Bytes kEcho = standin::rtu::ReadRequest(1, 3, 1, 2);

Bytes WithBadCrc() {
  Bytes frame = kGood;
  frame.back() ^= 0x01;
  return frame;
}

std::vector<Bytes> OneByteEach(const Bytes& frame) {
  std::vector<Bytes> chunks;
  for (const uint8_t byte : frame) chunks.push_back({byte});
  return chunks;
}

const LineCase kLineCases[] = {
    {"whole", {kGood}, true, 0, 0},
    {"byte_at_a_time", OneByteEach(kGood), true, 0, 0},
    {"split_in_header",
     {Bytes(kGood.begin(), kGood.begin() + 2),
      Bytes(kGood.begin() + 2, kGood.end())},
     true,
     0,
     0},
    {"foreign_then_ours_in_one_chunk",
     {Join({AnswerFrame(2, 3, {1, 2}), kGood})},
     true,
     1,
     0},
    {"ours_then_a_repeat_in_one_chunk", {Join({kGood, kGood})}, true, 0, 1},
    {"noise_before_ours", {Join({Bytes{0x00, 0xFF, 0x13}, kGood})}, true, 1, 0},
    {"bad_crc", {WithBadCrc()}, false, 1, 0},
    {"bad_crc_then_good", {WithBadCrc(), kGood}, true, 1, 0},
    {"foreign_address", {AnswerFrame(9, 3, {6500, 4550})}, false, 1, 0},
    {"other_function", {AnswerFrame(1, 4, {6500, 4550})}, false, 1, 0},
    {"short_answer", {AnswerFrame(1, 3, {6500})}, false, 1, 0},
    {"long_answer", {AnswerFrame(1, 3, {6500, 4550, 1})}, false, 1, 0},
    {"incomplete", {Bytes(kGood.begin(), kGood.end() - 1)}, false, 0, 0},
    {"echo_then_answer", {Join({kEcho, kGood})}, true, 0, 0},
    {"echo_and_answer_byte_at_a_time", OneByteEach(Join({kEcho, kGood})), true,
     0, 0},
    {"echo_cut_across_chunks",
     {Bytes(kEcho.begin(), kEcho.begin() + 3),
      Join({Bytes(kEcho.begin() + 3, kEcho.end()), kGood})},
     true,
     0,
     0},
    {"noise_echo_answer",
     {Join({Bytes{0xFF, 0x00}, kEcho, kGood})},
     true,
     1,
     0},
    {"echo_alone", {kEcho}, false, 0, 0},
    // Only the one echo of the request is ours; a second is a bad frame.
    {"echo_twice", {Join({kEcho, kEcho, kGood})}, true, 1, 0},
};

class RtuLineTest : public RtuMasterTest,
                    public ::testing::WithParamInterface<LineCase> {};

TEST_P(RtuLineTest, TakesOnlyTheMatchingAnswer) {
  const LineCase& line = GetParam();
  device.modbus_read_registers(1, 2);
  for (const Bytes& chunk : line.chunks) device.Feed(chunk);
  if (line.delivered) {
    ASSERT_EQ(device.payloads.size(), 1u);
    EXPECT_EQ(device.payloads[0].table, SPModbus::HOLDING_REGISTERS);
    EXPECT_EQ(device.payloads[0].values, (std::vector<uint16_t>{6500, 4550}));
  } else {
    EXPECT_TRUE(device.payloads.empty());
  }
  EXPECT_EQ(device.counters().bad_frames, line.bad_frames);
  EXPECT_EQ(device.counters().late_frames, line.late_frames);
  EXPECT_EQ(device.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, RtuLineTest, ::testing::ValuesIn(kLineCases),
                         [](const auto& test) { return test.param.name; });

// A master that holds each whole answer until the line is quiet behind
// it: what came behind the answer before then decides whether it is taken.
struct HoldCase {
  const char* name;
  std::vector<Bytes> chunks;  // received before the line fell quiet
  bool delivered;
  unsigned int two_answers;
  unsigned int late_frames;
};

const HoldCase kHoldCases[] = {
    {"alone", {kGood}, true, 0, 0},
    {"byte_at_a_time", OneByteEach(kGood), true, 0, 0},
    {"echo_then_answer", {Join({kEcho, kGood})}, true, 0, 0},
    {"twice_in_one_chunk",
     {Join({kGood, AnswerFrame(1, 3, {6600, 4550})})},
     false,
     1,
     0},
    {"second_in_a_later_chunk",
     {kGood, AnswerFrame(1, 3, {6600, 4550})},
     false,
     1,
     0},
    {"second_split_across_chunks",
     {Join({kGood, Bytes(kGood.begin(), kGood.begin() + 4)}),
      Bytes(kGood.begin() + 4, kGood.end())},
     false,
     1,
     0},
    {"exception_then_answer", {ExceptionFrame(1, 3, 0x04), kGood}, false, 1, 0},
    // Bytes that answer nothing of ours are late, after the answer taken.
    {"noise_behind", {kGood, Bytes{0xFF, 0x00}}, true, 0, 1},
    {"foreign_answer_behind", {kGood, AnswerFrame(2, 3, {1, 2})}, true, 0, 1},
    {"half_an_answer_behind",
     {kGood, Bytes(kGood.begin(), kGood.begin() + 5)},
     true,
     0,
     1},
};

class RtuHoldTest : public RtuMasterTest,
                    public ::testing::WithParamInterface<HoldCase> {};

TEST_P(RtuHoldTest, HeldAnswerIsTakenOnlyAloneOnceTheLineIsQuiet) {
  const HoldCase& line = GetParam();
  standin::RtuMaster& master = device.host_private().modbus;
  master.HoldUntilQuiet(true);
  device.modbus_read_registers(1, 2);
  for (const Bytes& chunk : line.chunks) device.Feed(chunk);
  EXPECT_TRUE(device.payloads.empty()) << "taken before the line was quiet";
  master.Quiet();
  device.Feed({});
  if (line.delivered) {
    ASSERT_EQ(device.payloads.size(), 1u);
    EXPECT_EQ(device.payloads[0].values, (std::vector<uint16_t>{6500, 4550}));
  } else {
    EXPECT_TRUE(device.payloads.empty());
    EXPECT_FALSE(master.InFlight());
  }
  EXPECT_EQ(device.counters().two_answers, line.two_answers);
  EXPECT_EQ(device.counters().late_frames, line.late_frames);
  EXPECT_EQ(device.errors, 0);
}

INSTANTIATE_TEST_SUITE_P(Lines, RtuHoldTest, ::testing::ValuesIn(kHoldCases),
                         [](const auto& test) { return test.param.name; });

// An answer that came in time is not lost to the timeout while the line
// falls quiet behind it, and the strict silence does not cut it.
TEST_F(RtuMasterTest, HeldAnswerOutlivesItsDeadlineUntilTheLineIsQuiet) {
  standin::RtuMaster& master = device.host_private().modbus;
  master.SetTiming(milliseconds(1000), std::chrono::microseconds(1750));
  master.HoldUntilQuiet(true);
  master.KeepEvents(true);
  device.modbus_read_registers(1, 2);
  now += milliseconds(999);
  device.Feed(kGood);
  EXPECT_TRUE(master.Holding());
  now += milliseconds(5);
  EXPECT_FALSE(master.ExpireIfDue());
  device.Feed(Bytes{0xFF});  // after a silence longer than the strict one
  master.Quiet();
  device.Feed({});
  ASSERT_EQ(device.payloads.size(), 1u);
  EXPECT_EQ(device.counters().timeouts, 0u);
  EXPECT_EQ(device.counters().bad_frames, 0u);
  // A request answered twice is said as such, once.
  device.modbus_read_registers(1, 2);
  device.Feed(Join({kGood, kGood}));
  std::vector<standin::RtuEvent> events = master.TakeEvents();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back().kind, standin::RtuEvent::Kind::kTwoAnswers);
  EXPECT_EQ(device.payloads.size(), 1u);
}

TEST_F(RtuMasterTest, ExceptionResponseGoesToOnError) {
  device.modbus_read_registers(1, 2);
  device.Feed(ExceptionFrame(1, 3, 0x02));
  EXPECT_EQ(device.errors, 1);
  EXPECT_TRUE(device.payloads.empty());
  EXPECT_EQ(device.counters().exceptions, 1u);
  EXPECT_FALSE(device.host_private().modbus.InFlight());
}

TEST_F(RtuMasterTest, FollowUpRequestFromPayloadDiscardsTheRestOfTheChunk) {
  device.follow_up_once = true;
  device.modbus_read_registers(1, 1);
  // The second frame was on the line before the follow-up went out: it can
  // not be the follow-up's answer.
  const Bytes first = AnswerFrame(1, 3, {6500});
  const Bytes stale = AnswerFrame(1, 3, {1111});
  EXPECT_EQ(device.Feed(Join({first, stale})), 1);
  ASSERT_EQ(device.sent.size(), 2u);
  EXPECT_EQ(device.sent[1], standin::rtu::ReadRequest(1, 3, 2, 1));
  ASSERT_EQ(device.payloads.size(), 1u);

  EXPECT_EQ(device.Feed(AnswerFrame(1, 3, {4550})), 0);
  ASSERT_EQ(device.payloads.size(), 2u);
  EXPECT_EQ(device.payloads[1].values, std::vector<uint16_t>{4550});
}

// An answer whose sender pauses inside it (a slow sensor, a USB adapter's
// latency timer) at 9600 baud, where 3.5 characters take about 4 ms. Taken
// as common masters take it unless the link asks for the strict silence.
struct PauseCase {
  int pause_ms;
  bool strict;
  bool delivered;
};

class RtuPauseTest : public RtuMasterTest,
                     public ::testing::WithParamInterface<PauseCase> {};

TEST_P(RtuPauseTest, PausedAnswerIsTakenUnlessTheSilenceIsStrict) {
  const PauseCase& pause = GetParam();
  Json::Value settings;
  settings["link"]["baud"] = 9600;
  if (pause.strict) settings["link"]["strict_silence"] = true;
  device.InitSetting(settings);
  const standin::LinkSettings& link = device.host_private().link;
  device.host_private().modbus.SetTiming(link.AnswerTimeout(),
                                         link.CutSilence());
  device.modbus_read_registers(1, 2);
  // Cut in three: inside the header and inside the values.
  device.Feed(Bytes(kGood.begin(), kGood.begin() + 2));
  now += milliseconds(pause.pause_ms);
  device.Feed(Bytes(kGood.begin() + 2, kGood.begin() + 6));
  now += milliseconds(pause.pause_ms);
  device.Feed(Bytes(kGood.begin() + 6, kGood.end()));
  EXPECT_EQ(device.payloads.size(), pause.delivered ? 1u : 0u);
  EXPECT_EQ(device.counters().bad_frames > 0, !pause.delivered);
}

INSTANTIATE_TEST_SUITE_P(
    Pauses, RtuPauseTest,
    ::testing::Values(PauseCase{5, false, true}, PauseCase{16, false, true},
                      PauseCase{400, false, true}, PauseCase{2, true, true},
                      PauseCase{5, true, false}, PauseCase{16, true, false}),
    [](const auto& test) {
      return std::to_string(test.param.pause_ms) + "ms_" +
             (test.param.strict ? "strict" : "lenient");
    });

TEST_F(RtuMasterTest, StrictSilenceDropsTheCutFrameAndResynchronises) {
  Json::Value settings;
  settings["link"]["strict_silence"] = true;
  device.InitSetting(settings);
  device.host_private().modbus.SetTiming(
      milliseconds(1000), device.host_private().link.CutSilence());
  device.modbus_read_registers(1, 2);
  const Bytes head(kGood.begin(), kGood.begin() + 4);
  const Bytes tail(kGood.begin() + 4, kGood.end());

  device.Feed(head);
  now += milliseconds(20);  // 3.5 characters at 9600 baud is about 4 ms
  device.Feed(tail);
  EXPECT_TRUE(device.payloads.empty());
  EXPECT_GE(device.counters().bad_frames, 1u);

  // The master resynchronises on the next good frame.
  now += milliseconds(20);
  device.Feed(head);
  now += milliseconds(2);
  device.Feed(tail);
  ASSERT_EQ(device.payloads.size(), 1u);
}

TEST_F(RtuMasterTest, AnswerAfterItsTimeoutIsNeverTakenForTheNext) {
  device.modbus_read_registers(1, 2);
  now += milliseconds(1500);
  ASSERT_TRUE(device.host_private().modbus.ExpireIfDue());

  // The late answer arrives with nothing in flight ...
  device.Feed(AnswerFrame(1, 3, {1111, 2222}));
  // ... or while the next request is still being prepared: both are dropped.
  device.Feed(Bytes(kGood.begin(), kGood.begin() + 5));
  device.modbus_read_registers(1, 2);
  device.Feed(kGood);
  ASSERT_EQ(device.payloads.size(), 1u);
  EXPECT_EQ(device.payloads[0].values, (std::vector<uint16_t>{6500, 4550}));
  EXPECT_EQ(device.counters().timeouts, 1u);
  EXPECT_EQ(device.counters().late_frames, 2u);
}

TEST_F(RtuMasterTest, EventsNameTheExceptionCodeAndHowLateAFrameCame) {
  standin::RtuMaster& master = device.host_private().modbus;
  master.KeepEvents(true);
  device.modbus_read_registers(1, 2);
  device.Feed(ExceptionFrame(1, 3, 0x02));
  device.modbus_read_registers(1, 2);
  now += milliseconds(1000) + milliseconds(250);
  device.Feed(kGood);  // the timeout passed 250 ms ago
  device.modbus_read_registers(1, 2);
  device.Feed(Join({kGood, kGood}));  // a repeat after the answer
  const std::vector<standin::RtuEvent> events = master.TakeEvents();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[0].kind, standin::RtuEvent::Kind::kException);
  EXPECT_EQ(events[0].exception_code, 0x02);
  EXPECT_EQ(events[1].kind, standin::RtuEvent::Kind::kLateFrame);
  EXPECT_EQ(events[1].late_by, milliseconds(250));
  EXPECT_EQ(events[2].kind, standin::RtuEvent::Kind::kLateFrame);
  EXPECT_LT(events[2].late_by.count(), 0);
  EXPECT_TRUE(master.TakeEvents().empty());
}

TEST_F(RtuMasterTest, TimeoutIsNoticedWhenTheAnswerArrives) {
  // Nobody expired the request; its answer comes too late all the same.
  device.modbus_read_registers(1, 2);
  now += milliseconds(1001);
  device.Feed(kGood);
  EXPECT_TRUE(device.payloads.empty());
  EXPECT_EQ(device.counters().timeouts, 1u);
}

TEST_F(RtuMasterTest, RequestNoSlaveCouldAnswerIsNotSent) {
  EXPECT_EQ(device.modbus_read_registers(0, 126), -1);
  EXPECT_EQ(device.modbus_read_registers(-1, 1), -1);
  EXPECT_EQ(device.modbus_read_registers(0, 0), -1);
  EXPECT_TRUE(device.sent.empty());
}

TEST(LinkSettings, BadValuesAreRefusedByName) {
  const char* const kBad[] = {
      R"({"slave": 0})",          R"({"slave": 248})",
      R"({"baud": "fast"})",      R"({"parity": "X"})",
      R"({"timeout_ms": 1.5})",   R"([1])",
      R"({"strict_silence": 1})", R"({"parity": "NE"})",
      R"({"parity": 1})",         R"({"stop_bits": 3})",
      R"({"baud": 49})",
  };
  for (const char* text : kBad) {
    Json::Value link;
    ASSERT_TRUE(Json::Reader().parse(text, link)) << text;
    EXPECT_THROW(standin::ReadLinkSettings(link), std::invalid_argument)
        << text;
  }
  Json::Value link;
  link["baud"] = 19200;
  link["parity"] = "E";
  const standin::LinkSettings settings = standin::ReadLinkSettings(link);
  EXPECT_EQ(settings.baud, 19200);
  EXPECT_EQ(settings.parity, 'E');
  EXPECT_EQ(settings.slave, 1);
  EXPECT_FALSE(settings.strict_silence);
}

TEST(LinkSettings, WireTimeCountsEveryBitOfACharacter) {
  standin::LinkSettings link;  // 9600 8N1: 10 bits a character
  EXPECT_EQ(link.WireTime(96).count(), 100000);
  link.parity = 'E';
  link.stop_bits = 2;  // 12 bits
  EXPECT_EQ(link.WireTime(8).count(), 10000);
}

// A transaction holds the line for its bytes and the silence after each
// frame: a version-1 read at 9600 8N1 is 17.7 ms of bytes, 25.0 ms in all.
// Each silence is 3.5 characters of the line's own framing up to 19200
// baud (what a line's summary states), not the master's 11-bit wait.
TEST(LinkSettings, TransactionWireTimeCountsTheSilencesAfterEachFrame) {
  struct Case {
    int baud;
    char parity;
    int stop_bits;
    long long micros;  // the request's 8 bytes, the answer's 9, 2 silences
  };
  const Case kCases[] = {
      {9600, 'N', 1, 17708 + 2 * 3645},  // 3.5 characters of 10 bits
      {9600, 'E', 1, 19478 + 2 * 4010},  // 11 bits a character
      {9600, 'N', 2, 19478 + 2 * 4010},  // 11 bits: a stop bit for the parity
      {9600, 'E', 2, 21250 + 2 * 4375},  // 12 bits
      {1200, 'N', 1, 141666 + 2 * 29166},
      // The last rate whose silence is the framing's.
      {19200, 'N', 1, 8853 + 2 * 1822},
      {19200, 'E', 1, 9739 + 2 * 2005},
      {19200, 'N', 2, 9739 + 2 * 2005},
      {19200, 'E', 2, 10625 + 2 * 2187},
      // The fixed silence above 19200, whatever the framing.
      {38400, 'N', 1, 4426 + 2 * 1750},
      {38400, 'E', 1, 4869 + 2 * 1750},
      {38400, 'N', 2, 4869 + 2 * 1750},
      {38400, 'E', 2, 5312 + 2 * 1750},
  };
  for (const Case& c : kCases) {
    standin::LinkSettings link;
    link.baud = c.baud;
    link.parity = c.parity;
    link.stop_bits = c.stop_bits;
    EXPECT_EQ(link.TransactionWireTime(8, 9).count(), c.micros)
        << c.baud << " 8" << c.parity << c.stop_bits;
  }
}

}  // namespace
