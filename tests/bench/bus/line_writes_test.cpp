// A line's writes: what the kernel takes at once (WriteNow), and the
// queue a run line's requests wait in for room (RequestQueue) — taken in
// part, not at all, finished in order, dropped when their round is over,
// bounded, and judged stuck after their patience.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <deque>
#include <string>
#include <system_error>
#include <vector>

#include "tools/sensor-bench/line/request_queue.h"
#include "tools/sensor-bench/line/write_all.h"

namespace {

using bench::RequestQueue;
using Clock = RequestQueue::Clock;
using std::chrono::milliseconds;

// A line whose room for each write is scripted: each WriteSome takes at
// most the next figure of `room` (none left: no room), or fails.
class ScriptedLine : public bench::Line {
 public:
  int fd() const override { return -1; }
  void Write(const uint8_t* data, size_t len) override { WriteSome(data, len); }
  size_t WriteSome(const uint8_t* data, size_t len) override {
    if (gone) throw std::system_error(EPIPE, std::generic_category(), "write");
    if (room.empty()) return 0;
    const size_t taken = std::min(len, room.front());
    room.pop_front();
    wire.append(reinterpret_cast<const char*>(data), taken);
    return taken;
  }
  size_t Read(uint8_t* /*data*/, size_t /*capacity*/) override { return 0; }

  std::deque<size_t> room;
  std::string wire;  // what the line took, in order
  bool gone = false;
};

bool Add(RequestQueue& queue, const std::string& request, Clock::time_point at,
         Clock::duration patience = milliseconds(1000)) {
  return queue.Add(reinterpret_cast<const uint8_t*>(request.data()),
                   request.size(), patience, at);
}

const Clock::time_point t0 = Clock::time_point() + std::chrono::hours(1);

TEST(RequestQueue, SendsWhatTheLineTakesNowAndTheRestWhenItHasRoom) {
  const std::string request("\x01\x03\x00\x00\x00\x02\xC4\x0B", 8);
  struct Case {
    const char* what;
    std::deque<size_t> room;  // of the first flush
    RequestQueue::Sent sent;
    size_t left;
  };
  const std::vector<Case> cases = {
      {"all at once", {8}, RequestQueue::Sent::kAll, 0},
      {"in pieces", {3, 2, 3}, RequestQueue::Sent::kAll, 0},
      {"in part, then no room", {3}, RequestQueue::Sent::kBlocked, 5},
      {"no room at all", {}, RequestQueue::Sent::kBlocked, 8},
  };
  for (const Case& c : cases) {
    ScriptedLine line;
    line.room = c.room;
    RequestQueue queue(1);
    ASSERT_TRUE(Add(queue, request, t0)) << c.what;
    EXPECT_EQ(queue.Flush(line, t0), c.sent) << c.what;
    EXPECT_EQ(queue.bytes(), c.left) << c.what;
    EXPECT_EQ(queue.Unsent(), c.left > 0) << c.what;
    // Room comes: the rest follows what went, and nothing is sent twice.
    line.room = {64};
    EXPECT_EQ(queue.Flush(line, t0), RequestQueue::Sent::kAll) << c.what;
    EXPECT_EQ(line.wire, request) << c.what;
    EXPECT_FALSE(queue.Unsent()) << c.what;
  }
}

TEST(RequestQueue, ABegunRequestIsFinishedAndOneNotBegunGivesWayToTheNext) {
  ScriptedLine line;
  RequestQueue queue(4);
  // The first request goes in part; the second waits behind its rest and
  // is dropped, never begun, when a third comes.
  line.room = {3};
  ASSERT_TRUE(Add(queue, "AAAAAAAA", t0));
  queue.Flush(line, t0);
  ASSERT_TRUE(Add(queue, "BBBBBBBB", t0 + milliseconds(300)));
  EXPECT_EQ(queue.Flush(line, t0 + milliseconds(300)),
            RequestQueue::Sent::kBlocked);
  ASSERT_TRUE(Add(queue, "CCCCCCCC", t0 + milliseconds(600)));
  EXPECT_EQ(queue.requests(), 2u);
  EXPECT_EQ(queue.bytes(), 5u + 8u);
  line.room = {64, 64};
  EXPECT_EQ(queue.Flush(line, t0 + milliseconds(700)),
            RequestQueue::Sent::kAll);
  EXPECT_EQ(line.wire, "AAAAAAAACCCCCCCC");

  // Nothing begun: only the newest request goes.
  ScriptedLine idle;
  RequestQueue fresh(4);
  ASSERT_TRUE(Add(fresh, "AAAAAAAA", t0));
  fresh.Flush(idle, t0);
  ASSERT_TRUE(Add(fresh, "BBBBBBBB", t0 + milliseconds(300)));
  idle.room = {64};
  fresh.Flush(idle, t0 + milliseconds(400));
  EXPECT_EQ(idle.wire, "BBBBBBBB");
}

TEST(RequestQueue, ALineIsStuckOnlyAfterItsPatienceWithNoByteTaken) {
  ScriptedLine line;
  RequestQueue queue(2);
  EXPECT_EQ(queue.Deadline(), Clock::time_point::max());
  ASSERT_TRUE(Add(queue, "AAAAAAAA", t0));
  queue.Flush(line, t0);
  EXPECT_EQ(queue.Deadline(), t0 + milliseconds(1000));
  // A request that replaces one not begun does not restart the wait: the
  // line has still taken nothing since t0.
  ASSERT_TRUE(Add(queue, "BBBBBBBB", t0 + milliseconds(600)));
  queue.Flush(line, t0 + milliseconds(600));
  EXPECT_EQ(queue.Deadline(), t0 + milliseconds(1000));
  // A byte taken is a line that reads: its wait starts again.
  line.room = {1};
  queue.Flush(line, t0 + milliseconds(900));
  EXPECT_EQ(queue.Deadline(), t0 + milliseconds(1900));
  line.room = {64};
  queue.Flush(line, t0 + milliseconds(950));
  EXPECT_EQ(queue.Deadline(), Clock::time_point::max());
  // A fresh wait starts at its request.
  ASSERT_TRUE(
      Add(queue, "CCCCCCCC", t0 + milliseconds(5000), milliseconds(3000)));
  queue.Flush(line, t0 + milliseconds(5000));
  EXPECT_EQ(queue.Deadline(), t0 + milliseconds(8000));
}

TEST(RequestQueue, PatienceIsTheAnswerTimeoutAndOneSecondAtLeast) {
  struct Case {
    milliseconds timeout, patience;
  };
  for (const Case& c :
       std::vector<Case>{{milliseconds(1), milliseconds(1000)},
                         {milliseconds(200), milliseconds(1000)},
                         {milliseconds(1000), milliseconds(1000)},
                         {milliseconds(3000), milliseconds(3000)}}) {
    EXPECT_EQ(RequestQueue::PatienceFor(c.timeout), c.patience)
        << c.timeout.count();
  }
}

TEST(RequestQueue, HoldsAtMostARequestPerDeviceAndNothingOnceCleared) {
  ScriptedLine line;
  RequestQueue queue(1);  // a longest request's room
  const std::string longest(RequestQueue::kLongestRequest, 'L');
  EXPECT_FALSE(Add(queue, longest + "L", t0));
  EXPECT_FALSE(queue.Unsent());
  ASSERT_TRUE(Add(queue, longest, t0));
  line.room = {10};
  queue.Flush(line, t0);
  // The begun one's rest and a new request would not fit: refused, and the
  // queue as it was.
  EXPECT_FALSE(Add(queue, std::string(11, 'N'), t0 + milliseconds(200)));
  EXPECT_EQ(queue.bytes(), RequestQueue::kLongestRequest - 10);
  EXPECT_TRUE(Add(queue, std::string(10, 'N'), t0 + milliseconds(200)));
  queue.Clear();
  EXPECT_FALSE(queue.Unsent());
  EXPECT_EQ(queue.bytes(), 0u);
  EXPECT_EQ(queue.Deadline(), Clock::time_point::max());
}

TEST(RequestQueue, ALineThatIsGoneFailsItsFlush) {
  ScriptedLine line;
  RequestQueue queue(1);
  ASSERT_TRUE(Add(queue, "AAAAAAAA", t0));
  line.gone = true;
  EXPECT_THROW(queue.Flush(line, t0), std::system_error);
}

// WriteNow on a real socket: as much as the kernel takes, then no room
// (0 taken, no error), and the peer gone is an error, never a signal.
TEST(WriteNow, TakesWhatTheKernelHasRoomForAndNeverWaits) {
  int ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0, ends), 0);
  const int small = 4096;
  ::setsockopt(ends[0], SOL_SOCKET, SO_SNDBUF, &small, sizeof small);
  const std::vector<uint8_t> frames(1 << 22, 0x55);
  size_t taken = 0;
  EXPECT_EQ(bench::WriteNow(ends[0], frames.data(), frames.size(), true, taken),
            0);
  EXPECT_GT(taken, 0u);
  EXPECT_LT(taken, frames.size());
  EXPECT_EQ(bench::WriteNow(ends[0], frames.data(), frames.size(), true, taken),
            0);
  EXPECT_EQ(taken, 0u);
  ::close(ends[1]);
  EXPECT_EQ(bench::WriteNow(ends[0], frames.data(), 8, true, taken), EPIPE);
  ::close(ends[0]);
}

}  // namespace
