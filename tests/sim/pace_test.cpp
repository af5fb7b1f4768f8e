// A paced emulated line's time, in exact microseconds: when an answer's
// last byte arrives for every framing, how one wire serialises the
// transactions on it, when the framer says a request's first byte came,
// and the output queue placing answers at their moments.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "host/stand_in/rtu_frame.h"
#include "tools/sensor-sim/output_queue.h"
#include "tools/sensor-sim/pace.h"
#include "tools/sensor-sim/request_framer.h"

namespace {

using sensor_sim::PaceClock;
using std::chrono::microseconds;

// An origin of its own for every case: time points a test can read back.
const PaceClock::time_point kT0 =
    PaceClock::time_point{} + std::chrono::hours(1);

long long MicrosSince(PaceClock::time_point from, PaceClock::time_point to) {
  return std::chrono::duration_cast<microseconds>(to - from).count();
}

standin::LinkSettings Link(int baud, char parity, int stop_bits) {
  standin::LinkSettings link;
  link.baud = baud;
  link.parity = parity;
  link.stop_bits = stop_bits;
  return link;
}

// A character is a start bit, 8 data bits, the parity bit if any and the
// stop bits; each frame's time is cut to the whole microsecond below. The
// silence is 3.5 characters of 11 bits (38.5 bits), 1750 us above 19200.
TEST(AnswerArrives, AfterTheRequestTheSilenceAndTheAnswersBytes) {
  const struct {
    int baud;
    char parity;
    int stop_bits;
    size_t request, answer;
    long long late_us;
    long long arrives_us;  // request + silence + late + answer
  } kCases[] = {
      // 10-bit characters: 8 bytes 66666, 9 bytes 75000, silence 32083.
      {1200, 'N', 1, 8, 9, 0, 66666 + 32083 + 75000},
      {9600, 'N', 1, 8, 9, 0, 8333 + 4010 + 9375},
      // 11 bits: 88 and 99 bits a frame.
      {9600, 'E', 1, 8, 9, 0, 9166 + 4010 + 10312},
      // 12 bits; a 4-register answer of 13 bytes.
      {9600, 'O', 2, 8, 13, 0, 10000 + 4010 + 16250},
      // 19200 still counts its silence: 38.5 bits are 2005 us.
      {19200, 'E', 1, 8, 9, 0, 4583 + 2005 + 5156},
      {19200, 'O', 1, 4, 5, 0, 2291 + 2005 + 2864},
      // Above 19200 the silence is fixed.
      {38400, 'N', 2, 8, 9, 0, 2291 + 1750 + 2578},
      {115200, 'N', 1, 8, 25, 0, 694 + 1750 + 2170},
      // A late sensor adds its lateness before its answer.
      {115200, 'O', 2, 8, 5, 1000000, 833 + 1750 + 1000000 + 520},
      {1200, 'E', 2, 8, 9, 300000, 80000 + 32083 + 300000 + 90000},
  };
  for (const auto& c : kCases) {
    const PaceClock::time_point at =
        sensor_sim::AnswerArrives(Link(c.baud, c.parity, c.stop_bits), kT0,
                                  c.request, c.answer, microseconds(c.late_us));
    EXPECT_EQ(MicrosSince(kT0, at), c.arrives_us)
        << c.baud << " 8" << c.parity << c.stop_bits << ", " << c.request
        << " + " << c.answer << " bytes";
  }
}

// The wire at 9600 8N1: a poll of 8 bytes (8333 us), the silence (4010 us)
// and its 9-byte answer (9375 us) end 21718 us after the poll's first
// byte; the wire is free 4010 us later, at 25728.
TEST(PacedWire, HoldsOneTransactionAtATime) {
  const standin::LinkSettings link = Link(9600, 'N', 1);
  const struct {
    const char* name;
    long long second_request_us;  // after the first request's first byte
    bool first_answered;
    long long second_answer_us;  // when the second answer has arrived
  } kCases[] = {
      // Asked while the first answer is on the wire: it waits for the
      // wire.
      {"during_the_answer", 10000, true, 25728 + 21718},
      {"within_the_silence_after_it", 23000, true, 25728 + 21718},
      // Asked after it: timed from its own first byte.
      {"after_the_silence", 30000, true, 30000 + 21718},
      // Another slave's request holds the wire for itself and the silence
      // after it (8333 + 4010), answered or not.
      {"behind_another_slaves_request", 1000, false, 12343 + 21718},
  };
  for (const auto& c : kCases) {
    sensor_sim::PacedWire wire(link);
    EXPECT_EQ(MicrosSince(kT0, wire.Request(kT0, 8)), 8333) << c.name;
    if (c.first_answered) {
      EXPECT_EQ(MicrosSince(kT0, wire.Answer(microseconds(0), 9)), 21718)
          << c.name;
    }
    wire.Request(kT0 + microseconds(c.second_request_us), 8);
    EXPECT_EQ(MicrosSince(kT0, wire.Answer(microseconds(0), 9)),
              c.second_answer_us)
        << c.name;
  }
}

// A text sensor's second line follows its first by the sensor's own gap,
// with no frame silence between them; the wire is free the silence after
// the last.
TEST(PacedWire, AnAnswersLaterPartsFollowThePartBeforeThem) {
  sensor_sim::PacedWire wire(Link(9600, 'N', 1));
  wire.Request(kT0, 8);
  // 11 bytes a line: 11458 us.
  const long long first = 8333 + 4010 + 11458;
  EXPECT_EQ(MicrosSince(kT0, wire.Answer(microseconds(0), 11)), first);
  const long long second = first + 60000 + 11458;
  EXPECT_EQ(MicrosSince(kT0, wire.Answer(microseconds(60000), 11)), second);
  wire.Request(kT0, 8);
  EXPECT_EQ(MicrosSince(kT0, wire.Answer(microseconds(0), 9)),
            second + 4010 + 21718);
}

// Unpaced, the wire takes no time, but an answer still waits for a late
// one before it.
TEST(PacedWire, UnpacedTakesNoTimeAndKeepsTheAnswersInOrder) {
  sensor_sim::PacedWire wire(std::nullopt);
  EXPECT_EQ(wire.Request(kT0, 8), kT0);
  EXPECT_EQ(MicrosSince(kT0, wire.Answer(microseconds(300000), 9)), 300000);
  wire.Request(kT0 + microseconds(5000), 8);
  EXPECT_EQ(MicrosSince(kT0, wire.Answer(microseconds(0), 9)), 300000);
  wire.Request(kT0 + microseconds(400000), 8);
  EXPECT_EQ(MicrosSince(kT0, wire.Answer(microseconds(0), 9)), 400000);
}

// A request is timed from the read that brought its first byte, whatever
// came before it in that read and however many reads it took.
TEST(RequestFramer, TimesARequestFromItsFirstByte) {
  const standin::rtu::Bytes poll = standin::rtu::ReadRequest(1, 3, 1, 2);
  const auto at = [](int ms) { return kT0 + std::chrono::milliseconds(ms); };
  sensor_sim::RequestFramer framer;
  // Noise, then a poll cut over three reads.
  const uint8_t noise[] = {0xFF, 0x00};
  framer.Feed(noise, sizeof noise, at(1));
  framer.Silence();
  framer.Silence();
  framer.Feed(poll.data(), 3, at(2));
  framer.Feed(poll.data() + 3, 3, at(3));
  EXPECT_FALSE(framer.Next());
  framer.Feed(poll.data() + 6, 2, at(4));
  ASSERT_TRUE(framer.Next());
  EXPECT_EQ(framer.arrived(), at(2));
  // The end of one poll and the start of the next in one read, the rest
  // of the next in another: the second is timed from the shared read.
  framer.Feed(poll.data(), 5, at(5));
  standin::rtu::Bytes joined(poll.begin() + 5, poll.end());
  joined.insert(joined.end(), poll.begin(), poll.begin() + 4);
  framer.Feed(joined.data(), joined.size(), at(6));
  ASSERT_TRUE(framer.Next());
  EXPECT_EQ(framer.arrived(), at(5));
  framer.Feed(poll.data() + 4, 4, at(7));
  ASSERT_TRUE(framer.Next());
  EXPECT_EQ(framer.arrived(), at(6));
}

// What the queue has sent to a pipe so far.
std::string Drained(int fd) {
  std::string got;
  char chunk[64];
  for (ssize_t n; (n = ::read(fd, chunk, sizeof chunk)) > 0;) {
    got.append(chunk, static_cast<size_t>(n));
  }
  return got;
}

// Answers placed at their moments: held until then, sent in the order
// they were added even when placed earlier than one before them, and at
// once when their moment has passed and nothing is held.
TEST(OutputQueue, PlacesAnswersAtTheirMoments) {
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_NONBLOCK), 0);
  sensor_sim::OutputQueue queue(4096);
  const auto at = [](long long us) { return kT0 + microseconds(us); };
  ASSERT_TRUE(queue.Add(at(0), at(21718), "first "));
  ASSERT_TRUE(queue.Add(at(0), at(100), "second "));
  EXPECT_EQ(queue.NextAt(), at(21718));
  queue.Release(at(21717));
  queue.Flush(ends[1], false, at(21717));
  EXPECT_EQ(Drained(ends[0]), "");
  queue.Release(at(21718));
  EXPECT_EQ(queue.Flush(ends[1], false, at(21718)),
            sensor_sim::OutputQueue::Sent::kAll);
  EXPECT_EQ(Drained(ends[0]), "first second ");
  EXPECT_EQ(queue.NextAt(), PaceClock::time_point::max());
  ASSERT_TRUE(queue.Add(at(30000), at(29000), "now"));
  queue.Flush(ends[1], false, at(30000));
  EXPECT_EQ(Drained(ends[0]), "now");
  ::close(ends[0]);
  ::close(ends[1]);
}

}  // namespace

namespace {

// The cap holds an answer that takes the queue exactly to it and refuses
// one that would take it a byte over, whether the answer is due at once
// (its bytes count) or held for later (its bytes and what holding it
// costs), and behind bytes the queue holds already.
TEST(OutputQueue, AnAnswerUpToTheCapIsHeldAndOneByteOverRefused) {
  constexpr size_t kCap = 128;
  const PaceClock::time_point later = kT0 + microseconds(500);
  // What holding an answer costs beyond its bytes, as the queue counts it.
  sensor_sim::OutputQueue probe(kCap);
  ASSERT_TRUE(probe.Add(kT0, later, "x"));
  const size_t hold_cost = probe.held() - 1;
  ASSERT_LT(hold_cost, kCap / 2);
  const struct {
    const char* name;
    size_t before;  // bytes due at once, added first
    bool held;      // the answer is held for later
    size_t over;    // bytes past the cap it would take the queue
  } kCases[] = {
      {"due_to_the_cap", 0, false, 0},
      {"due_a_byte_over", 0, false, 1},
      {"due_behind_others_to_the_cap", 40, false, 0},
      {"due_behind_others_a_byte_over", 40, false, 1},
      {"held_to_the_cap", 0, true, 0},
      {"held_a_byte_over", 0, true, 1},
      {"held_behind_others_to_the_cap", 40, true, 0},
      {"held_behind_others_a_byte_over", 40, true, 1},
  };
  for (const auto& c : kCases) {
    sensor_sim::OutputQueue queue(kCap);
    ASSERT_TRUE(queue.Add(kT0, kT0, std::string(c.before, 'b'))) << c.name;
    const size_t size = kCap - c.before - (c.held ? hold_cost : 0) + c.over;
    const bool added =
        queue.Add(kT0, c.held ? later : kT0, std::string(size, 'a'));
    EXPECT_EQ(added, c.over == 0) << c.name;
    EXPECT_EQ(queue.held(), c.over == 0 ? kCap : c.before) << c.name;
  }
}

}  // namespace
