// The event loop both tools run on: timers in their order and never before
// their time, cancelled timers silent, handlers that change the loop from
// inside a turn, readiness delivered, the longest wait kept (so that a stop
// flag is seen), and the lock let go of for the wait. Nothing here is timed:
// the checks are of order and of "not before", never of "within".
#include "tools/event_loop/event_loop.h"

#include <gtest/gtest.h>
#include <sys/epoll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

using event_loop::Clock;
using event_loop::Loop;
using std::chrono::milliseconds;

// A pipe, closed at the end of the test.
struct Pipe {
  Pipe() {
    if (::pipe(fds) != 0) throw std::runtime_error("no pipe");
  }
  ~Pipe() {
    for (const int fd : fds) {
      if (fd >= 0) ::close(fd);
    }
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;

  int read_end() const { return fds[0]; }
  int write_end() const { return fds[1]; }
  void Put(const std::string& bytes) const {
    ASSERT_EQ(::write(fds[1], bytes.data(), bytes.size()),
              static_cast<ssize_t>(bytes.size()));
  }
  std::string Take() const {
    char chunk[64];
    const ssize_t n = ::read(fds[0], chunk, sizeof chunk);
    return n > 0 ? std::string(chunk, static_cast<size_t>(n)) : "";
  }
  void CloseWriteEnd() {
    ::close(fds[1]);
    fds[1] = -1;
  }

  int fds[2] = {-1, -1};
};

TEST(EventLoopTest, TimersFireInTheirOrderAndNeverBeforeTheirTime) {
  Loop loop;
  const Clock::time_point start = Clock::now();
  // Set out of order, a millisecond apart, so that a timer called early
  // shows; the two at 2 ms in the order they were set.
  const std::vector<std::pair<int, std::string>> timers = {
      {3, "c"}, {1, "a"}, {2, "b1"}, {2, "b2"}, {0, "now"}};
  std::vector<std::string> fired;
  for (const auto& [after, name] : timers) {
    const Clock::time_point at = start + milliseconds(after);
    loop.At(at, [&fired, at, name = name](Clock::time_point now) {
      EXPECT_GE(now, at) << name;
      EXPECT_GE(Clock::now(), at) << name;
      fired.push_back(name);
    });
  }
  loop.RunUntil([&] { return fired.size() == timers.size(); });
  EXPECT_EQ(fired, (std::vector<std::string>{"now", "a", "b1", "b2", "c"}));
}

// A timer due within a fraction of a millisecond past a whole one (1.9 ms)
// is called in the first turn: its wait is rounded up to whole
// milliseconds, epoll's, so that the turn wakes no sooner than the timer's
// time. A wait rounded down would wake a turn before it, then spin on
// waits of 0 ms until it is due. Counted in turns, many times over, so that
// a turn that happened to start late cannot hide the fault.
TEST(EventLoopTest, ATimerDueBetweenWholeMillisecondsIsCalledInOneTurn) {
  Loop loop;
  for (int timer = 0; timer < 20; ++timer) {
    const Clock::time_point at = Clock::now() + std::chrono::microseconds(1900);
    bool called = false;
    loop.At(at, [&](Clock::time_point now) {
      EXPECT_GE(now, at);
      called = true;
    });
    int turns = 0;
    loop.RunUntil([&] {
      if (called) return true;
      ++turns;
      return false;
    });
    EXPECT_EQ(turns, 1) << "timer " << timer;
  }
}

TEST(EventLoopTest, ACancelledTimerIsNotCalled) {
  Loop loop;
  const Clock::time_point now = Clock::now();
  std::vector<std::string> fired;
  const Loop::TimerId early =
      loop.At(now, [&](Clock::time_point) { fired.push_back("early"); });
  Loop::TimerId later = 0;
  // Due in the same turn as the one that cancels it.
  loop.At(now, [&](Clock::time_point) {
    fired.push_back("canceller");
    loop.Cancel(later);
  });
  later = loop.At(now, [&](Clock::time_point) { fired.push_back("later"); });
  loop.Cancel(early);
  loop.At(now + milliseconds(5),
          [&](Clock::time_point) { fired.push_back("last"); });
  loop.RunUntil([&] { return !fired.empty() && fired.back() == "last"; });
  EXPECT_EQ(fired, (std::vector<std::string>{"canceller", "last"}));
  // A timer that was called, one cancelled twice, and none at all.
  loop.Cancel(early);
  loop.Cancel(later);
  loop.Cancel(0);
}

TEST(EventLoopTest, HandlersSetTimersFromInsideATurn) {
  Loop loop;
  Pipe pipe;
  std::vector<std::string> fired;
  Clock::time_point next_at{};
  loop.Watch(pipe.read_end(), EPOLLIN, [&](uint32_t, Clock::time_point now) {
    pipe.Take();
    fired.push_back("ready");
    // Its time has come: called in this very turn.
    loop.At(now, [&](Clock::time_point then) {
      fired.push_back("due now");
      next_at = then + milliseconds(5);
      loop.At(next_at, [&](Clock::time_point at) {
        EXPECT_GE(at, next_at);
        fired.push_back("due later");
      });
    });
  });
  pipe.Put("x");
  loop.RunOnce();
  EXPECT_EQ(fired, (std::vector<std::string>{"ready", "due now"}));
  loop.RunUntil([&] { return fired.size() == 3; });
  EXPECT_EQ(fired.back(), "due later");
}

TEST(EventLoopTest, ReadinessIsDeliveredWithItsEvents) {
  Loop loop;
  Pipe pipe;
  std::vector<uint32_t> seen;
  std::string got;
  loop.Watch(pipe.read_end(), EPOLLIN, [&](uint32_t events, Clock::time_point) {
    seen.push_back(events);
    got += pipe.Take();
  });
  pipe.Put("abc");
  loop.RunOnce();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_TRUE(seen[0] & EPOLLIN);
  EXPECT_EQ(got, "abc");

  // A hang-up comes without being asked for.
  pipe.CloseWriteEnd();
  loop.RunOnce();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_TRUE(seen[1] & EPOLLHUP);
}

TEST(EventLoopTest, ChangeAndWatchAgainAlterWhatIsWaitedFor) {
  Loop loop;
  Pipe pipe;
  std::vector<std::string> fired;
  // The write end of an empty pipe is writable at once.
  loop.Watch(pipe.write_end(), EPOLLOUT,
             [&](uint32_t events, Clock::time_point) {
               fired.push_back(events & EPOLLOUT ? "writable" : "other");
               loop.Change(pipe.write_end(), 0);  // and then wait for nothing
             });
  loop.RunOnce();
  EXPECT_EQ(fired, (std::vector<std::string>{"writable"}));
  // Nothing is waited for: the turn ends at its longest wait, quietly.
  loop.RunOnce(milliseconds(1));
  EXPECT_EQ(fired.size(), 1u);

  // A second Watch replaces the handler and the events.
  loop.Watch(pipe.write_end(), EPOLLOUT, [&](uint32_t, Clock::time_point) {
    fired.push_back("second handler");
    loop.Unwatch(pipe.write_end());
  });
  loop.RunOnce();
  EXPECT_EQ(fired.back(), "second handler");
  EXPECT_THROW(loop.Change(pipe.write_end(), EPOLLOUT), std::invalid_argument);
}

TEST(EventLoopTest, AHandlerMayUnwatchItselfAndOthersOfItsTurn) {
  Loop loop;
  Pipe first;
  Pipe second;
  // Both ready in one turn; whichever is called first unwatches both, and
  // the other's event of that turn is dropped.
  int calls = 0;
  const auto handler = [&](uint32_t, Clock::time_point) {
    ++calls;
    loop.Unwatch(first.read_end());
    loop.Unwatch(second.read_end());
  };
  loop.Watch(first.read_end(), EPOLLIN, handler);
  loop.Watch(second.read_end(), EPOLLIN, handler);
  first.Put("1");
  second.Put("2");
  bool ended = false;
  loop.At(Clock::now(), [&](Clock::time_point) { ended = true; });
  loop.RunOnce();
  // Both were ready before the turn, so its one wait returned them both.
  ASSERT_TRUE(ended);
  EXPECT_EQ(calls, 1);
  // Still readable, no longer watched.
  loop.RunOnce(milliseconds(1));
  EXPECT_EQ(calls, 1);
}

TEST(EventLoopTest, ADescriptorClosedAndReopenedUnderItsNumberIsWatchedAnew) {
  // A serial server's next address is tried under a new socket, which the
  // kernel may number as the one just closed.
  Loop loop;
  Pipe old_pipe;
  const int number = old_pipe.read_end();
  std::vector<std::string> fired;
  loop.Watch(number, EPOLLIN,
             [&](uint32_t, Clock::time_point) { fired.push_back("old"); });
  Pipe new_pipe;
  ASSERT_EQ(::dup2(new_pipe.read_end(), number), number);  // closes the old
  loop.Watch(number, EPOLLIN, [&](uint32_t, Clock::time_point) {
    fired.push_back("new");
    loop.Unwatch(number);
  });
  new_pipe.Put("x");
  loop.RunOnce();
  EXPECT_EQ(fired, (std::vector<std::string>{"new"}));
}

TEST(EventLoopTest, TheLongestWaitEndsATurnSoThatAStopFlagIsSeen) {
  Loop loop;
  // A timer far off and nothing ready: only the longest wait ends a turn,
  // and it does not call the timer.
  bool called = false;
  loop.At(Clock::now() + std::chrono::hours(1),
          [&](Clock::time_point) { called = true; });
  // The flag is set by another thread that never wakes the loop, once the
  // loop has turned a few times with nothing to do.
  std::atomic<int> turns{0};
  std::atomic<bool> stop{false};
  std::thread stopper([&] {
    while (turns < 3) std::this_thread::yield();
    stop = true;
  });
  loop.RunUntil(
      [&] {
        ++turns;
        return stop.load();
      },
      milliseconds(1));
  stopper.join();
  EXPECT_FALSE(called);
}

TEST(EventLoopTest, TheLockIsLetGoOfForTheWaitAlone) {
  Loop loop;
  Pipe pipe;
  std::mutex mutex;
  std::unique_lock<std::mutex> held(mutex, std::defer_lock);
  bool handled_under_lock = false;
  loop.Watch(pipe.read_end(), EPOLLIN, [&](uint32_t, Clock::time_point) {
    pipe.Take();
    handled_under_lock = held.owns_lock();
  });
  std::atomic<bool> turning{false};
  std::thread turner([&] {
    held.lock();
    turning = true;
    // Waits for ever unless the pipe is written, which needs the lock.
    loop.RunOnce(Loop::kForever, held);
    held.unlock();
  });
  while (!turning) std::this_thread::yield();
  // Taken while the loop waits; a loop that held it would never let go.
  bool taken = false;
  const Clock::time_point give_up = Clock::now() + std::chrono::minutes(1);
  while (!(taken = mutex.try_lock()) && Clock::now() < give_up) {
    std::this_thread::yield();
  }
  pipe.Put("x");
  if (taken) mutex.unlock();
  turner.join();
  EXPECT_TRUE(taken);
  EXPECT_TRUE(handled_under_lock);
}

}  // namespace
