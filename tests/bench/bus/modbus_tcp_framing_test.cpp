// Modbus TCP framing of a bus whose master speaks RTU: requests under their
// header without a CRC, and answers taken by their ids, whatever the
// segments they came in and whatever came before them.
#include "tools/sensor-bench/line/modbus_tcp_framing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using bench::ModbusTcpFraming;
using Kind = ModbusTcpFraming::Piece::Kind;
using standin::rtu::Bytes;

std::string Text(std::initializer_list<int> bytes) {
  std::string out;
  for (const int byte : bytes) out += static_cast<char>(byte);
  return out;
}

Bytes WithCrc(std::initializer_list<uint8_t> bytes) {
  Bytes out(bytes);
  standin::rtu::AppendCrc(out);
  return out;
}

const auto* Raw(const std::string& bytes) {
  return reinterpret_cast<const uint8_t*>(bytes.data());
}

ModbusTcpFraming::Asker Asker(size_t member, int round) {
  ModbusTcpFraming::Asker asker;
  asker.member = member;
  asker.round = round;
  return asker;
}

// Slave 1's answer of one register, 0x1964, under transaction `id`.
std::string AnswerOf(int id) {
  return Text({id >> 8, id & 0xFF, 0, 0, 0, 5, 1, 3, 2, 0x19, 0x64});
}
const Bytes kRtuAnswer = WithCrc({1, 3, 2, 0x19, 0x64});

// Sends slave 1's read of holding 1 for `asker`; its transaction id.
int Ask(ModbusTcpFraming& framing, const ModbusTcpFraming::Asker& asker) {
  const Bytes request = standin::rtu::ReadRequest(1, 3, 1, 1);
  const std::string wire = framing.Wrap(request.data(), request.size());
  EXPECT_EQ(framing.Sent(wire, asker), request);
  return static_cast<uint8_t>(wire[0]) << 8 | static_cast<uint8_t>(wire[1]);
}

TEST(ModbusTcpFraming, RequestGoesUnderItsHeaderWithoutCrc) {
  ModbusTcpFraming framing;
  const Bytes request = standin::rtu::ReadRequest(11, 3, 600, 6);
  EXPECT_EQ(framing.Wrap(request.data(), request.size()),
            Text({0, 1, 0, 0, 0, 6, 11, 3, 0x02, 0x58, 0, 6}));
  // Each request has an id of its own.
  EXPECT_EQ(framing.Wrap(request.data(), request.size()).substr(0, 2),
            Text({0, 2}));
  EXPECT_EQ(framing.Wrap(request.data(), 3), "");
  // What is not one request is not taken as sent.
  EXPECT_FALSE(
      framing.Sent(Text({0, 1, 0, 0, 0, 7, 11, 3, 0, 0, 0, 1}), Asker(0, 1)));
  EXPECT_FALSE(
      framing.Sent(Text({0, 1, 0, 1, 0, 6, 11, 3, 0, 0, 0, 1}), Asker(0, 1)));
}

TEST(ModbusTcpFraming, AnswerSplitAnywhereComesBackAsTheSlavesRtuFrame) {
  const std::string answer = AnswerOf(1);
  for (size_t split = 0; split <= answer.size(); ++split) {
    ModbusTcpFraming framing;
    Ask(framing, Asker(3, 7));
    std::vector<ModbusTcpFraming::Piece> pieces =
        framing.Received(Raw(answer), split);
    const std::vector<ModbusTcpFraming::Piece> rest =
        framing.Received(Raw(answer) + split, answer.size() - split);
    pieces.insert(pieces.end(), rest.begin(), rest.end());
    ASSERT_EQ(pieces.size(), 1u) << "split at " << split;
    EXPECT_EQ(pieces[0].kind, Kind::kAnswer);
    EXPECT_EQ(pieces[0].frame, kRtuAnswer);
    EXPECT_EQ(pieces[0].asker.member, 3u);
    EXPECT_EQ(pieces[0].asker.round, 7);
    EXPECT_TRUE(pieces[0].latest);
  }
}

TEST(ModbusTcpFraming, AnswerToAnEarlierRequestIsThatRequestsAskers) {
  ModbusTcpFraming framing;
  const int first = Ask(framing, Asker(0, 1));
  const int second = Ask(framing, Asker(1, 1));
  const std::string both = AnswerOf(first) + AnswerOf(second);
  const auto pieces = framing.Received(Raw(both), both.size());
  ASSERT_EQ(pieces.size(), 2u);
  EXPECT_EQ(pieces[0].asker.member, 0u);
  EXPECT_FALSE(pieces[0].latest);
  EXPECT_EQ(pieces[1].asker.member, 1u);
  EXPECT_TRUE(pieces[1].latest);
  // Answered: the same answer again answers nothing.
  const std::string again = AnswerOf(second);
  const auto twice = framing.Received(Raw(again), again.size());
  ASSERT_EQ(twice.size(), 1u);
  EXPECT_EQ(twice[0].kind, Kind::kDropped);
}

TEST(ModbusTcpFraming, FrameAnsweringNoRequestIsDroppedAndTheAnswerBehindKept) {
  const std::pair<const char*, std::string> kBefore[] = {
      {"length 0", Text({0, 1, 0, 0, 0, 0, 1})},
      {"length 1", Text({0, 1, 0, 0, 0, 1, 1})},
      {"length 255", Text({0, 1, 0, 0, 0, 0xFF, 1, 3, 2, 0x19, 0x64})},
      {"length 300", Text({0, 1, 0, 0, 0x01, 0x2C, 1, 3, 2, 0x19, 0x64})},
      {"protocol 1", Text({0, 1, 0, 1, 0, 5, 1, 3, 2, 0x19, 0x64})},
      {"id never sent", AnswerOf(9)},
      {"other unit", Text({0, 1, 0, 0, 0, 5, 2, 3, 2, 0x19, 0x64})},
      {"stray bytes", Text({0x55, 0xAA, 0})},
      // The request's ids, but no answer to its function: the request
      // stays open for the answer behind.
      {"another function", Text({0, 1, 0, 0, 0, 5, 1, 4, 2, 0x19, 0x64})},
      {"byte count 4, 2 bytes", Text({0, 1, 0, 0, 0, 5, 1, 3, 4, 0x19, 0x64})},
      {"byte count 0, 2 bytes", Text({0, 1, 0, 0, 0, 5, 1, 3, 0, 0x19, 0x64})},
      {"another function's exception", Text({0, 1, 0, 0, 0, 3, 1, 0x84, 2})},
      {"exception of 4 bytes", Text({0, 1, 0, 0, 0, 4, 1, 0x83, 2, 0})},
      {"no byte count", Text({0, 1, 0, 0, 0, 2, 1, 3})},
  };
  for (const auto& [name, before] : kBefore) {
    ModbusTcpFraming framing;
    Ask(framing, Asker(0, 1));
    const std::string segment = before + AnswerOf(1);
    const auto pieces = framing.Received(Raw(segment), segment.size());
    ASSERT_EQ(pieces.size(), 2u) << name;
    EXPECT_EQ(pieces[0].kind, Kind::kDropped) << name;
    EXPECT_EQ(pieces[1].kind, Kind::kAnswer) << name;
    EXPECT_EQ(pieces[1].frame, kRtuAnswer) << name;
  }
}

// The longest length a header may give (254: the unit id and a PDU of an
// RTU frame of 256 bytes with its CRC) is an answer; one more is dropped
// above.
TEST(ModbusTcpFraming, AnswerOfTheLongestLengthIsTaken) {
  ModbusTcpFraming framing;
  Ask(framing, Asker(0, 1));
  std::string longest = Text({0, 1, 0, 0, 0, 254, 1, 3, 251});
  longest.append(251, '\x5A');
  const auto pieces = framing.Received(Raw(longest), longest.size());
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].kind, Kind::kAnswer);
  EXPECT_EQ(pieces[0].frame.size(), standin::rtu::kMaxFrameSize);
}

TEST(ModbusTcpFraming, NewConnectionForgetsWhatWasAskedAndHalfReceived) {
  ModbusTcpFraming framing;
  Ask(framing, Asker(0, 1));
  const std::string answer = AnswerOf(1);
  EXPECT_TRUE(framing.Received(Raw(answer), 5).empty());
  framing.Restart();
  const auto old = framing.Received(Raw(answer), answer.size());
  ASSERT_EQ(old.size(), 1u);
  EXPECT_EQ(old[0].kind, Kind::kDropped);
  // The next connection's first request answered.
  const std::string fresh = AnswerOf(Ask(framing, Asker(0, 2)));
  const auto pieces = framing.Received(Raw(fresh), fresh.size());
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].asker.round, 2);
}

// A frame under a header that can be one is judged whole: the function's
// own exception answers the request.
TEST(ModbusTcpFraming, TheFunctionsOwnExceptionAnswersTheRequest) {
  ModbusTcpFraming framing;
  Ask(framing, Asker(0, 1));
  const std::string exception = Text({0, 1, 0, 0, 0, 3, 1, 0x83, 2});
  const auto pieces = framing.Received(Raw(exception), exception.size());
  ASSERT_EQ(pieces.size(), 1u);
  EXPECT_EQ(pieces[0].kind, Kind::kAnswer);
  EXPECT_EQ(pieces[0].frame, WithCrc({1, 0x83, 2}));
}

// Each frame that answers nothing is told, however many come together, and
// a run of bytes that make no frame is told again after the next request.
TEST(ModbusTcpFraming, EveryBadFrameIsToldOnce) {
  ModbusTcpFraming framing;
  const int id = Ask(framing, Asker(0, 1));
  const std::string other_unit =
      Text({id >> 8, id & 0xFF, 0, 0, 0, 5, 2, 3, 2, 0x19, 0x64});
  const std::string four = other_unit + other_unit + other_unit + other_unit;
  EXPECT_EQ(framing.Received(Raw(four), four.size()).size(), 4u);
  const std::string noise = Text({0x55, 0xAA, 0, 1, 2, 3, 4, 5, 6});
  EXPECT_EQ(framing.Received(Raw(noise), noise.size()).size(), 1u);
  EXPECT_EQ(framing.Received(Raw(noise), noise.size()).size(), 0u);
  Ask(framing, Asker(0, 2));
  EXPECT_EQ(framing.Received(Raw(noise), noise.size()).size(), 1u);
}

}  // namespace
