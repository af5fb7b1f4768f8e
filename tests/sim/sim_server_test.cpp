// sensor-sim's TCP server against hostile clients on the loopback: clients
// that never read or never speak disconnected and reported (and one that
// keeps polling kept, over both forms of TCP), a bounded number of
// connections, no spinning when descriptors run out, noise that costs
// little, and a well-behaved client served throughout beside a hostile one.
// Every wait is bounded and generous; no test measures a latency.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/sim/sim_server_support.h"

namespace {

using namespace sim_server;

// A client pipelining polls of the text sensor piles up its second lines,
// each held for its time: over the cap it is disconnected and reported.
TEST(SimServer, ClientOverTheOutputCapIsDisconnected) {
  Server server("tcp");
  Client hostile(server.port());
  ASSERT_TRUE(hostile.connected());
  hostile.Send(Repeated(ReadRequest(8, 3, 0, 2), 4000));
  EXPECT_TRUE(hostile.ResetWithin());
  EXPECT_NE(server.reports.WaitFor("bytes of answers unread")
                .find("disconnected: more than 65536 bytes of answers unread"),
            std::string::npos);
  Client polite(server.port());
  EXPECT_EQ(polite.Exchange(kPoll, kAnswer.size()), kAnswer);
}

// A client that reads nothing fills what the kernel holds for it; what is
// left waits in its queue, and when none of it is taken for the limit the
// client is disconnected. Nothing waited on it meanwhile.
TEST(SimServer, ClientThatReadsNothingIsDisconnected) {
  sensor_sim::LineOptions options;
  options.output_cap = size_t{64} * 1024 * 1024;  // so that the time decides
  options.unread_limit = milliseconds(500);
  Server server("tcp", options);
  Client hostile(server.port(), 4096);
  Client polite(server.port());
  ASSERT_TRUE(hostile.connected());
  // 8 MB of answers: more than the kernel's buffers hold.
  const Bytes burst = Repeated(kPoll, 8192);
  for (int i = 0; i < 128 && hostile.Send(burst); ++i) {
    ASSERT_EQ(polite.Exchange(kPoll, kAnswer.size()), kAnswer) << "burst " << i;
  }
  EXPECT_TRUE(hostile.ResetWithin());
  EXPECT_NE(server.reports.WaitFor("unread for")
                .find("disconnected: its answers unread for 0.5 s"),
            std::string::npos);
}

// What came of a client that kept polling past a time.
enum class Polled {
  kServed,   // every poll answered
  kDropped,  // a poll unanswered, or the connection gone
  kHeldUp,   // the test's thread was held up too long to tell
};

void PrintTo(Polled polled, std::ostream* out) {
  *out << (polled == Polled::kServed    ? "served"
           : polled == Polled::kDropped ? "dropped"
                                        : "held up");
}

// Polls on a connection of its own, a poll every few milliseconds, until
// `past` has passed since it connected. The server renews a client's idle
// time when it reads a request, no sooner than the request was sent: a
// poll that is in the server's socket within half of `idle` from the
// sending of the one before it renews it well before it runs out, so a
// run whose polls were all that close tells whether requests renew it,
// and one held up longer (a loaded machine) tells nothing.
Polled PollPast(int port, const Bytes& poll, const Bytes& answer,
                milliseconds idle, milliseconds past) {
  const Clock::time_point start = Clock::now();
  Clock::time_point renewed = start;  // no later than its accept
  Client client(port);
  if (!client.connected()) return Polled::kDropped;
  while (Clock::now() - start < past) {
    const Clock::time_point sending = Clock::now();
    const bool sent = client.Send(poll);
    if (Clock::now() - renewed >= idle / 2) return Polled::kHeldUp;
    renewed = sending;
    if (!sent || client.Read(answer.size()) != answer) return Polled::kDropped;
    std::this_thread::sleep_for(idle / 20);
  }
  return Polled::kServed;
}

// Over both forms of TCP, a client that sends no request for the idle
// timeout is disconnected and reported, and one that keeps polling is
// served however long past the idle timeout it goes on: each of its
// requests renews its idle time.
TEST(SimServer, IdleClientIsDisconnected) {
  constexpr auto kIdle = milliseconds(200);
  const struct {
    const char* kind;
    Bytes poll;
    Bytes answer;
  } kForms[] = {
      {"tcp", kPoll, kAnswer},
      {"modbus-tcp", Mbap(1, {3, 0, 1, 0, 2}),
       Mbap(1, {3, 4, 0x19, 0x64, 0x11, 0xC6})},
  };
  for (const auto& form : kForms) {
    sensor_sim::LineOptions options;
    options.idle_timeout = kIdle;
    Server server(form.kind, options);
    Client idle(server.port());
    ASSERT_TRUE(idle.connected()) << form.kind;
    Polled polled = Polled::kHeldUp;
    for (int run = 0; run < 5 && polled == Polled::kHeldUp; ++run) {
      polled =
          PollPast(server.port(), form.poll, form.answer, kIdle, 3 * kIdle);
    }
    if (polled == Polled::kHeldUp) {
      GTEST_SKIP() << "the polling thread was held up for half the idle "
                      "timeout in every run, so renewal cannot be told";
    }
    EXPECT_EQ(polled, Polled::kServed) << form.kind;
    EXPECT_TRUE(idle.ClosedWithin()) << form.kind;
    EXPECT_NE(server.reports.WaitFor("no request for")
                  .find("disconnected: no request for 0.2 s"),
              std::string::npos)
        << form.kind;
  }
}

// Over the limit a connection is closed at once; when one ends, the next
// is served.
TEST(SimServer, ConnectionsBeyondTheLimitAreRefused) {
  sensor_sim::LineOptions options;
  options.max_connections = 2;
  Server server("tcp", options);
  Client first(server.port());
  Client second(server.port());
  EXPECT_EQ(first.Exchange(kPoll, kAnswer.size()), kAnswer);
  EXPECT_EQ(second.Exchange(kPoll, kAnswer.size()), kAnswer);
  {
    Client third(server.port());
    EXPECT_TRUE(third.ClosedWithin());
    EXPECT_NE(server.reports.WaitFor("refusing connections")
                  .find("2 clients connected, the most allowed"),
              std::string::npos);
  }
  EXPECT_EQ(first.Exchange(kPoll, kAnswer.size()), kAnswer);
  auto fourth = std::make_unique<Client>(server.port());
  EXPECT_TRUE(fourth->ClosedWithin());
  fourth.reset();
  ::shutdown(second.fd(), SHUT_RDWR);
  EXPECT_NE(
      server.reports.WaitFor("accepting connections again").find("2 refused"),
      std::string::npos);
  Client fifth(server.port());
  EXPECT_EQ(fifth.Exchange(kPoll, kAnswer.size()), kAnswer);
}

// Out of descriptors, a pending connection keeps the listening socket
// readable: the loop rests instead of spinning on it, and serves the
// connection once descriptors are free again.
TEST(SimServer, OutOfDescriptorsTheLoopRestsAndRecovers) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  // Their runtime opens descriptors of its own to look at memory (a pipe
  // to test whether an address is readable): in a process with none left
  // it reports objects it could not read as broken.
  GTEST_SKIP() << "the sanitizers need descriptors of their own, and this "
                  "test leaves the process none";
#endif
  Server server("tcp");
  rlimit saved{};
  ::getrlimit(RLIMIT_NOFILE, &saved);
  // A limit low enough to fill, above every descriptor open now.
  int highest = 0;
  for (const auto& entry :
       std::filesystem::directory_iterator("/proc/self/fd")) {
    highest = std::max(highest, std::stoi(entry.path().filename().string()));
  }
  rlimit low = saved;
  low.rlim_cur = static_cast<rlim_t>(highest) + 64;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &low), 0);
  std::vector<int> taken;
  for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC); fd >= 0;
       fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    taken.push_back(fd);
  }
  // One descriptor for the client: none is left for the server to accept
  // its connection with.
  ASSERT_FALSE(taken.empty());
  ::close(taken.back());
  taken.pop_back();
  Client blocked(server.port());
  const std::chrono::nanoseconds before = server.loop->CpuTime();
  const std::string report =
      server.reports.WaitFor("cannot accept a connection");
  std::this_thread::sleep_for(seconds(1));
  const std::chrono::nanoseconds used = server.loop->CpuTime() - before;
  for (const int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &saved);
  EXPECT_NE(report.find("Too many open files"), std::string::npos) << report;
  // A spinning loop would have used all of that second.
  EXPECT_LT(used, milliseconds(500));
  ASSERT_TRUE(blocked.connected());
  EXPECT_EQ(blocked.Exchange(kPoll, kAnswer.size()), kAnswer);
}

// After 100 KB of noise the polls are answered within the clients'
// timeout. Framing that tried every length with a bitwise CRC at every byte
// spent many seconds of CPU on it, and the polls waited that long.
TEST(SimServer, NoiseCostsLittle) {
  Server server("tcp");
  Client client(server.port());
  std::mt19937 random(7);
  Bytes noise(size_t{100} * 1024);
  for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
  ASSERT_TRUE(client.Send(noise));
  // The line goes quiet after the noise, so that the poll starts afresh.
  std::this_thread::sleep_for(milliseconds(200));
  Client polite(server.port());
  EXPECT_EQ(polite.Exchange(kPoll, kAnswer.size()), kAnswer);
  // Noise may hold frames for slave 1 by chance, and get their answers,
  // however late they are framed: the poll's answer is the last to come.
  // It may wait behind a partial frame of the noise until the line's quiet
  // lets the framer look again, so this connection is only asked to work,
  // eventually; the polite one above is the one held to its timeout.
  ASSERT_TRUE(client.Send(kPoll));
  Bytes got;
  const auto until = Clock::now() + kEventually;
  const auto answered = [&] {
    return got.size() >= kAnswer.size() &&
           std::equal(kAnswer.begin(), kAnswer.end(),
                      got.end() - static_cast<std::ptrdiff_t>(kAnswer.size()));
  };
  while (!answered() && Clock::now() < until) {
    const Bytes more = client.Read(1, milliseconds(50));
    got.insert(got.end(), more.begin(), more.end());
  }
  EXPECT_TRUE(answered()) << got.size() << " bytes came";
}

// The load test: a hostile client works through everything above on one
// connection after another while a well-behaved one polls beside it; the
// well-behaved one never misses an answer within its timeout.
TEST(SimServer, WellBehavedClientIsServedBesideAHostileOne) {
  sensor_sim::LineOptions options;
  options.unread_limit = seconds(1);
  Server server("tcp", options);
  std::atomic<bool> done{false};
  std::thread hostile([&] {
    std::mt19937 random(11);
    Bytes noise(size_t{32} * 1024);
    for (uint8_t& byte : noise) byte = static_cast<uint8_t>(random());
    const Bytes scripts[] = {
        Repeated(ReadRequest(1, 3, 1, 0), 40),    // illegal counts
        noise,                                    // garbage
        Repeated(ReadRequest(8, 3, 0, 2), 4000),  // text piled up
        Repeated(kPoll, 100000),                  // never read
    };
    for (const Bytes& script : scripts) {
      Client client(server.port(), 4096);
      client.Send(script);
      client.ResetWithin(seconds(2));
    }
    std::vector<std::unique_ptr<Client>> idle;
    idle.reserve(200);
    for (int i = 0; i < 200; ++i) {
      idle.push_back(std::make_unique<Client>(server.port()));
    }
    std::this_thread::sleep_for(milliseconds(500));
    done = true;
  });
  Client polite(server.port());
  int polls = 0;
  int missed = 0;
  while (!done || polls < 20) {
    if (polite.Exchange(kPoll, kAnswer.size()) != kAnswer) ++missed;
    ++polls;
    std::this_thread::sleep_for(milliseconds(20));
  }
  hostile.join();
  EXPECT_EQ(missed, 0) << "of " << polls << " polls";
}

}  // namespace
