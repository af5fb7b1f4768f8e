// sensor-sim's TCP server against hostile clients on the loopback: illegal
// and short requests answered at once with the right exception, noise that
// costs little, clients that never read or never speak disconnected and
// reported, a bounded number of connections, no spinning when descriptors
// run out, and a well-behaved client served throughout beside a hostile one.
// Every wait is bounded and generous; no test measures a latency.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "tests/rtu/rtu_test_support.h"
#include "tools/sensor-sim/emulated_bus.h"

namespace {

using rtu_test::AnswerFrame;
using rtu_test::ExceptionFrame;
using standin::rtu::Bytes;
using standin::rtu::ReadRequest;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

// What a well-behaved client waits for an answer: generous, so that a
// loaded machine never misses it, and far below what a stalled server
// makes it wait.
constexpr auto kAnswerTimeout = seconds(2);
// What a test waits for something that must happen at all.
constexpr auto kEventually = seconds(20);

sensor_sim::SlaveOptions Sensor(int slave, int version) {
  sensor_sim::SlaveOptions options;
  options.slave = slave;
  options.version = version;
  options.profile.temperature = sensor_sim::Waveform::Constant(25);
  options.profile.humidity = sensor_sim::Waveform::Constant(45.5);
  return options;
}

// Version 1 at address 1 and version 8 at address 8.
std::vector<sensor_sim::SlaveOptions> Sensors() {
  return {Sensor(1, 1), Sensor(8, 8)};
}

const Bytes kPoll = ReadRequest(1, 3, 1, 2);
const Bytes kAnswer = AnswerFrame(1, 3, {6500, 4550});

// The lines the server reports, as sensor-sim prints them.
class Reports {
 public:
  std::function<void(const std::string&)> Sink() {
    return [this](const std::string& text) {
      const std::lock_guard<std::mutex> lock(mutex_);
      lines_.push_back(text);
    };
  }
  // Waits for a line holding `text`; the lines so far when there is none.
  std::string WaitFor(const std::string& text) {
    const auto limit = Clock::now() + kEventually;
    for (;;) {
      {
        const std::lock_guard<std::mutex> lock(mutex_);
        for (const std::string& line : lines_) {
          if (line.find(text) != std::string::npos) return line;
        }
        if (Clock::now() >= limit) {
          std::string all = "no report of \"" + text + "\" in:";
          for (const std::string& line : lines_) all += "\n  " + line;
          return all;
        }
      }
      std::this_thread::sleep_for(milliseconds(10));
    }
  }

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A server on the loopback, "tcp" or "modbus-tcp", on a loop the test can
// ask for its CPU time.
struct Server {
  std::shared_ptr<sensor_sim::ServeLoop> loop =
      std::make_shared<sensor_sim::ServeLoop>();
  Reports reports;
  std::unique_ptr<sensor_sim::EmulatedBus> bus;

  explicit Server(
      const std::string& kind, sensor_sim::LineOptions options = {},
      const std::vector<sensor_sim::SlaveOptions>& sensors = Sensors()) {
    options.listen = kind + "://127.0.0.1:0";
    options.report = reports.Sink();
    bus = std::make_unique<sensor_sim::EmulatedBus>(sensors, options, loop);
  }
  int port() const {
    return std::stoi(bus->path().substr(bus->path().rfind(':') + 1));
  }
};

// A client's connection; `receive_buffer` small makes a client that reads
// nothing fill the server's side soon.
class Client {
 public:
  explicit Client(int port, int receive_buffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (receive_buffer > 0) {
      ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receive_buffer,
                   sizeof receive_buffer);
    }
    sockaddr_in at{};
    at.sin_family = AF_INET;
    at.sin_port = htons(static_cast<uint16_t>(port));
    at.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ =
        ::connect(fd_, reinterpret_cast<sockaddr*>(&at), sizeof at) == 0;
  }
  ~Client() { ::close(fd_); }
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  bool connected() const { return connected_; }
  int fd() const { return fd_; }

  // False when the server is gone.
  bool Send(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t n =
          ::send(fd_, bytes.data() + done, bytes.size() - done, MSG_NOSIGNAL);
      if (n <= 0) return false;
      done += static_cast<size_t>(n);
    }
    return true;
  }
  // `want` bytes, or what came within `limit`.
  Bytes Read(size_t want, Clock::duration limit = kAnswerTimeout) {
    Bytes got;
    const auto until = Clock::now() + limit;
    while (got.size() < want && Clock::now() < until) {
      pollfd in{fd_, POLLIN, 0};
      if (::poll(&in, 1, 20) <= 0) continue;
      uint8_t chunk[4096];
      const ssize_t n =
          ::recv(fd_, chunk, std::min(sizeof chunk, want - got.size()), 0);
      if (n <= 0) break;
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }
  Bytes Exchange(const Bytes& request, size_t want) {
    return Send(request) ? Read(want) : Bytes{};
  }
  // Whether the server reset the connection within `limit`, seen without
  // reading what it sent (reading would be taking answers).
  bool ResetWithin(Clock::duration limit = kEventually) {
    pollfd hang{fd_, 0, 0};
    const auto wait = std::chrono::duration_cast<milliseconds>(limit);
    return ::poll(&hang, 1, static_cast<int>(wait.count())) == 1 &&
           (hang.revents & (POLLHUP | POLLERR)) != 0;
  }
  // Whether the server closed the connection within `limit`, whatever it
  // sent before (kept in `sent` when asked for).
  bool ClosedWithin(Clock::duration limit = kEventually,
                    Bytes* sent = nullptr) {
    const auto until = Clock::now() + limit;
    while (Clock::now() < until) {
      pollfd in{fd_, POLLIN, 0};
      if (::poll(&in, 1, 20) <= 0) continue;
      uint8_t chunk[65536];
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n == 0 || (n < 0 && errno == ECONNRESET)) return true;
      if (n > 0 && sent != nullptr) sent->insert(sent->end(), chunk, chunk + n);
    }
    return false;
  }

 private:
  int fd_ = -1;
  bool connected_ = false;
};

// A Modbus TCP request or answer: header with transaction 7, then the PDU.
Bytes Mbap(uint8_t unit, const Bytes& pdu) {
  const size_t rest = pdu.size() + 1;
  Bytes adu{0,
            7,
            0,
            0,
            static_cast<uint8_t>(rest >> 8),
            static_cast<uint8_t>(rest & 0xFF),
            unit};
  adu.insert(adu.end(), pdu.begin(), pdu.end());
  return adu;
}

// `pdu` with zeros after it up to `size` bytes.
Bytes Padded(Bytes pdu, size_t size) {
  pdu.resize(size, 0);
  return pdu;
}

Bytes Repeated(const Bytes& request, size_t times) {
  Bytes all;
  for (size_t i = 0; i < times; ++i) {
    all.insert(all.end(), request.begin(), request.end());
  }
  return all;
}

struct IllegalCase {
  const char* name;
  const char* kind;  // "tcp" or "modbus-tcp"
  Bytes request;
  Bytes expected;
};

const IllegalCase kIllegal[] = {
    {"rtu_count_0", "tcp", ReadRequest(1, 3, 1, 0), ExceptionFrame(1, 3, 3)},
    {"rtu_count_126", "tcp", ReadRequest(1, 4, 0, 126),
     ExceptionFrame(1, 4, 3)},
    {"tcp_count_0", "modbus-tcp", Mbap(1, {3, 0, 1, 0, 0}), Mbap(1, {0x83, 3})},
    {"tcp_count_126", "modbus-tcp", Mbap(1, {3, 0, 1, 0, 126}),
     Mbap(1, {0x83, 3})},
    {"tcp_short_read", "modbus-tcp", Mbap(1, {3, 0, 1, 0}), Mbap(1, {0x83, 3})},
    {"tcp_function_alone", "modbus-tcp", Mbap(1, {4}), Mbap(1, {0x84, 3})},
    {"tcp_read_too_long", "modbus-tcp", Mbap(1, {3, 0, 1, 0, 2, 0}),
     Mbap(1, {0x83, 3})},
    // The longest a header may say (254: an RTU frame of 256 bytes with
    // its CRC) is a request, answered.
    {"tcp_longest_request", "modbus-tcp", Mbap(1, Padded({3, 0, 1, 0, 2}, 253)),
     Mbap(1, {0x83, 3})},
    // A gateway in front of a text sensor hears no Modbus answer.
    {"tcp_text_sensor", "modbus-tcp", Mbap(8, {3, 0, 0, 0, 2}),
     Mbap(8, {0x83, 0x0B})},
};

class IllegalRequestTest : public ::testing::TestWithParam<IllegalCase> {};

// Each illegal request gets its exception, and the next poll its answer.
// A client piling them up holds nobody up: libmodbus would wait out its
// response timeout before each exception 03, on the one serving thread.
TEST_P(IllegalRequestTest, IsAnsweredAtOnceWithItsException) {
  const IllegalCase& test = GetParam();
  Server server(test.kind);
  const bool rtu = std::string(test.kind) == "tcp";
  const Bytes poll = rtu ? kPoll : Mbap(1, {3, 0, 1, 0, 2});
  const Bytes answer = rtu ? kAnswer : Mbap(1, {3, 4, 0x19, 0x64, 0x11, 0xC6});
  Client client(server.port());
  ASSERT_TRUE(client.connected());
  EXPECT_EQ(client.Exchange(test.request, test.expected.size()), test.expected);
  EXPECT_EQ(client.Exchange(poll, answer.size()), answer);

  constexpr size_t kPiled = 40;  // 20 s of libmodbus's waits
  Client hostile(server.port());
  Client polite(server.port());
  ASSERT_TRUE(hostile.Send(Repeated(test.request, kPiled)));
  EXPECT_EQ(polite.Exchange(poll, answer.size()), answer);
  EXPECT_EQ(hostile.Read(kPiled * test.expected.size(), kEventually),
            Repeated(test.expected, kPiled));
}

INSTANTIATE_TEST_SUITE_P(Requests, IllegalRequestTest,
                         ::testing::ValuesIn(kIllegal),
                         [](const auto& test) { return test.param.name; });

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

// Behind a gateway a sensor's faults are the gateway's answers: a late one
// comes as late, a garbled one is exception 0B (the target failed to
// respond), and an adapter's echo is not passed on. Paced, the answer
// takes the request's time, the silence and the answer's time on the
// gateway's line.
TEST(SimServer, ModbusTcpAnswersAsAGatewayInFrontOfTheSensor) {
  const Bytes poll = Mbap(1, {3, 0, 1, 0, 2});
  const Bytes answer = Mbap(1, {3, 4, 0x19, 0x64, 0x11, 0xC6});
  const struct {
    const char* name;
    std::function<void(sensor_sim::Profile&)> fault;
    bool paced;
    Bytes expected;
    milliseconds not_before;
  } kCases[] = {
      {"late",
       [](sensor_sim::Profile& p) {
         p.late_every = 1;
         p.late_ms = 300;
       },
       false, answer, milliseconds(300)},
      {"garbled", [](sensor_sim::Profile& p) { p.garble_every = 1; }, false,
       Mbap(1, {0x83, 0x0B}), milliseconds(0)},
      {"echoed", [](sensor_sim::Profile& p) { p.echo = true; }, false, answer,
       milliseconds(0)},
      // 8 + 9 bytes at 1,200 baud 8N1 (8.3 ms each) and the silence
      // between them (32.1 ms).
      {"paced", [](sensor_sim::Profile&) {}, true, answer, milliseconds(173)},
  };
  for (const auto& c : kCases) {
    sensor_sim::SlaveOptions sensor = Sensor(1, 1);
    c.fault(sensor.profile);
    sensor_sim::LineOptions options;
    options.paced = c.paced;
    options.baud = 1200;
    Server server("modbus-tcp", options, {sensor});
    Client client(server.port());
    ASSERT_TRUE(client.connected()) << c.name;
    const auto sent = Clock::now();
    EXPECT_EQ(client.Exchange(poll, c.expected.size()), c.expected) << c.name;
    EXPECT_GE(Clock::now() - sent, c.not_before) << c.name;
    // Nothing more: no echo, no second answer.
    EXPECT_TRUE(client.Read(1, milliseconds(100)).empty()) << c.name;
  }
}

// A header whose length no request has (none, or past a frame: more than
// 254) or of another protocol than Modbus's own (id 0) leaves no way to
// find the next request: the connection ends unanswered, and says why.
TEST(SimServer, ClientWithABrokenHeaderIsDisconnected) {
  const struct {
    Bytes header;
    const char* said;
  } kCases[] = {
      {{0, 7, 0, 0, 0, 0, 1, 3}, "a Modbus TCP header of length 0"},
      {{0, 7, 0, 0, 0, 1, 1, 3}, "a Modbus TCP header of length 1"},
      {{0, 7, 0, 0, 0, 255, 1, 3}, "a Modbus TCP header of length 255"},
      {{0, 7, 0, 0, 1, 0, 1, 3}, "a Modbus TCP header of length 256"},
      // A whole poll but for its protocol id.
      {{0, 7, 0, 7, 0, 6, 1, 3, 0, 1, 0, 2},
       "a Modbus TCP header of protocol id 7"},
  };
  for (const auto& c : kCases) {
    Server server("modbus-tcp");
    Client broken(server.port());
    ASSERT_TRUE(broken.connected());
    ASSERT_TRUE(broken.Send(c.header));
    Bytes answered;
    EXPECT_TRUE(broken.ClosedWithin(kEventually, &answered)) << c.said;
    EXPECT_TRUE(answered.empty()) << c.said;
    const std::string said = std::string("disconnected: ") + c.said;
    EXPECT_NE(server.reports.WaitFor("a Modbus TCP header").find(said),
              std::string::npos)
        << said;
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
