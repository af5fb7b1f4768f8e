// The emulated sensors on their line, as a strict real sensor behaves:
// requests for other slaves are read to their end and left alone, reads
// outside a version's registers get exception 02, other functions
// exception 01, and several sensors share one line at their own addresses.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iterator>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "tests/rtu/rtu_test_support.h"
#include "tools/open_file_limit.h"
#include "tools/sensor-bench/line/modbus_tcp_framing.h"
#include "tools/sensor-bench/line/serial_port.h"
#include "tools/sensor-bench/line/tcp_line.h"
#include "tools/sensor-sim/emulated_bus.h"
#include "tools/sensor-sim/register_layout.h"
#include "tools/sensor-sim/request_framer.h"

namespace {

using rtu_test::AnswerFrame;
using rtu_test::ExceptionFrame;
using rtu_test::Join;
using standin::rtu::Bytes;
using standin::rtu::ReadRequest;

Bytes Framed(Bytes frame) {
  standin::rtu::AppendCrc(frame);
  return frame;
}

sensor_sim::SlaveOptions Sensor(int slave, int version, double temperature,
                                double humidity) {
  sensor_sim::SlaveOptions options;
  options.slave = slave;
  options.version = version;
  options.profile.temperature = sensor_sim::Waveform::Constant(temperature);
  options.profile.humidity = sensor_sim::Waveform::Constant(humidity);
  return options;
}

// A master's end of the line, reading raw bytes.
struct Line {
  sensor_sim::EmulatedBus bus;
  bench::SerialPort port{bus.path(), standin::LinkSettings{}};

  explicit Line(const std::vector<sensor_sim::SlaveOptions>& sensors,
                const sensor_sim::LineOptions& options = {})
      : bus(sensors, options) {}

  // Sends `request` and reads `want` bytes, or what came within a generous
  // limit.
  Bytes Exchange(const Bytes& request, size_t want) {
    port.Write(request.data(), request.size());
    Bytes got;
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < want && std::chrono::steady_clock::now() < limit) {
      pollfd in{port.fd(), POLLIN, 0};
      if (::poll(&in, 1, 100) <= 0) continue;
      uint8_t chunk[256];
      const size_t n = port.Read(chunk, sizeof chunk);
      got.insert(got.end(), chunk, chunk + n);
    }
    return got;
  }
  Bytes Exchange(const Bytes& request, const Bytes& expected) {
    return Exchange(request, expected.size());
  }
};

const Bytes kPoll = ReadRequest(1, 3, 1, 2);  // version 1 at address 1
const Bytes kAnswer = AnswerFrame(1, 3, {6500, 4550});

struct RequestCase {
  const char* name;
  Bytes request;
  Bytes expected;  // what the sensor sends back, the poll's answer last
};

const RequestCase kRequests[] = {
    {"foreign_read_then_ours", Join({ReadRequest(9, 3, 1, 2), kPoll}), kAnswer},
    {"foreign_write_then_ours",
     Join({Framed({9, 0x10, 0, 1, 0, 2, 4, 1, 2, 3, 4}), kPoll}), kAnswer},
    {"foreign_unknown_function_then_ours",
     Join({Framed({9, 0x41, 1, 2, 3}), kPoll}), kAnswer},
    {"broadcast_then_ours", Join({ReadRequest(0, 3, 1, 2), kPoll}), kAnswer},
    {"noise_then_ours", Join({Bytes{0xFF, 0x00, 0x13}, kPoll}), kAnswer},
    {"below_the_map", ReadRequest(1, 3, 0, 2), ExceptionFrame(1, 3, 0x02)},
    {"past_the_map", ReadRequest(1, 3, 2, 2), ExceptionFrame(1, 3, 0x02)},
    {"other_table", ReadRequest(1, 4, 1, 2), ExceptionFrame(1, 4, 0x02)},
    {"read_exception_status", Framed({1, 0x07}), ExceptionFrame(1, 0x07, 0x01)},
    {"diagnostics", Framed({1, 0x08, 0, 0, 0x12, 0x34}),
     ExceptionFrame(1, 0x08, 0x01)},
    {"device_identification", Framed({1, 0x2B, 0x0E, 1, 0}),
     ExceptionFrame(1, 0x2B, 0x01)},
    {"write_register", Framed({1, 0x06, 0, 1, 0, 7}),
     ExceptionFrame(1, 0x06, 0x01)},
};

class SensorRequestTest : public ::testing::TestWithParam<RequestCase> {};

TEST_P(SensorRequestTest, AnswersAsAStrictSensor) {
  const RequestCase& test = GetParam();
  Line line({Sensor(1, 1, 25, 45.5)});
  EXPECT_EQ(line.Exchange(test.request, test.expected), test.expected);
  // Nothing else came: the next poll's answer follows straight on.
  EXPECT_EQ(line.Exchange(kPoll, kAnswer), kAnswer);
}

INSTANTIATE_TEST_SUITE_P(Requests, SensorRequestTest,
                         ::testing::ValuesIn(kRequests),
                         [](const auto& test) { return test.param.name; });

TEST(EmulatedBus, SensorsShareTheLineEachAtItsAddress) {
  Line line({Sensor(1, 1, 25, 45.5), Sensor(7, 4, -12.5, 47.5),
             Sensor(12, 11, 21.5, 40)});
  const Bytes v4 = AnswerFrame(7, 4, {0x8000 | 125, 475});
  EXPECT_EQ(line.Exchange(ReadRequest(7, 4, 0, 2), v4), v4);
  const Bytes v11 =
      AnswerFrame(12, 3, {0, 0x41AC, 0, 0x4220, 0, 0});  // 21.5, 40.0
  EXPECT_EQ(line.Exchange(ReadRequest(12, 3, 600, 6), v11), v11);
  EXPECT_EQ(line.Exchange(kPoll, kAnswer), kAnswer);
  // A request for an address nobody holds goes unanswered; the next is
  // answered all the same.
  EXPECT_EQ(line.Exchange(Join({ReadRequest(2, 3, 1, 2), kPoll}), kAnswer),
            kAnswer);
  EXPECT_THROW(
      sensor_sim::EmulatedBus({Sensor(3, 1, 0, 0), Sensor(3, 2, 0, 0)}),
      std::runtime_error);
}

// Paced at 1,200 baud 8N1, an answer arrives no sooner than the wire
// allows, counted from writing the request whole at once: a poll's 8 bytes
// (66.7 ms) from its first byte, the silence (32.1 ms), the answer's 9
// bytes (75.0 ms). Another slave's request, or an answer still on the
// wire, holds it first. Only a lower bound: a loaded machine makes an
// answer later, never sooner.
TEST(EmulatedBus, PacedAnswersArriveNoSoonerThanTheWireAllows) {
  using std::chrono::microseconds;
  constexpr long long kPollToAnswer = 66666 + 32083 + 75000;
  const struct {
    const char* name;
    bool by_profile;  // paced by the sensor's profile, not the line's
    Bytes request;
    Bytes expected;
    long long not_before_us;
  } kCases[] = {
      {"poll", false, kPoll, kAnswer, kPollToAnswer},
      {"paced_by_the_profile", true, kPoll, kAnswer, kPollToAnswer},
      {"behind_another_slaves_poll", false,
       Join({ReadRequest(9, 3, 1, 2), kPoll}), kAnswer,
       66666 + 32083 + kPollToAnswer},
      {"behind_its_own_answer", false, Join({kPoll, kPoll}),
       Join({kAnswer, kAnswer}), kPollToAnswer + 32083 + kPollToAnswer},
  };
  for (const auto& c : kCases) {
    sensor_sim::SlaveOptions sensor = Sensor(1, 1, 25, 45.5);
    sensor.profile.paced = c.by_profile;
    sensor_sim::LineOptions options;
    options.paced = !c.by_profile;
    options.baud = 1200;
    Line line({sensor}, options);
    const auto written = std::chrono::steady_clock::now();
    EXPECT_EQ(line.Exchange(c.request, c.expected), c.expected) << c.name;
    EXPECT_GE(std::chrono::steady_clock::now() - written,
              microseconds(c.not_before_us))
        << c.name;
  }
}

// A Modbus TCP client whose connection lies past FD_SETSIZE (1024) is
// served like any other: the server frames requests itself, with no
// select() that would abort on such a descriptor.
TEST(EmulatedBus, ModbusTcpServesAConnectionPastFdSetSize) {
  constexpr int kPastFdSetSize = 1030;
  if (open_file_limit::Raise() < kPastFdSetSize + 16) {
    GTEST_SKIP() << "the open-file limit is too low for this test";
  }
  sensor_sim::LineOptions options;
  options.listen = "modbus-tcp://127.0.0.1:0";
  sensor_sim::EmulatedBus bus({Sensor(1, 1, 25, 45.5)}, options);
  // Every free descriptor below the mark taken, so that both ends of the
  // connection lie above it.
  std::vector<int> taken;
  for (int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
       fd >= 0 && fd < kPastFdSetSize;
       fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) {
    taken.push_back(fd);
  }
  bench::TcpLine line(bus.path());
  line.WaitConnected();
  EXPECT_GE(line.fd(), kPastFdSetSize);
  // The bench's framing between the RTU frames and the bytes over TCP.
  bench::ModbusTcpFraming framing;
  for (int round = 0; round < 2; ++round) {
    const std::string request = framing.Wrap(kPoll.data(), kPoll.size());
    framing.Sent(request, {});
    line.Write(reinterpret_cast<const uint8_t*>(request.data()),
               request.size());
    Bytes got;
    const auto limit =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (got.size() < kAnswer.size() &&
           std::chrono::steady_clock::now() < limit) {
      pollfd in{line.fd(), POLLIN, 0};
      if (::poll(&in, 1, 100) <= 0) continue;
      uint8_t chunk[256];
      const size_t n = line.Read(chunk, sizeof chunk);
      for (const auto& piece : framing.Received(chunk, n)) {
        got.insert(got.end(), piece.frame.begin(), piece.frame.end());
      }
    }
    EXPECT_EQ(got, kAnswer) << "round " << round;
  }
  for (const int fd : taken) ::close(fd);
}

TEST(RequestFramer, CutsRequestsOfEveryLengthAndSkipsNoise) {
  sensor_sim::RequestFramer framer;
  const Bytes write = Framed({9, 0x10, 0, 1, 0, 2, 4, 1, 2, 3, 4});
  const Bytes custom = Framed({9, 0x41, 1, 2, 3});
  const Bytes bytes = Join({Bytes{0x00, 0xFF}, write, custom, kPoll});
  // One byte at a time: the frames come out whole and in order.
  std::vector<std::string> frames;
  for (const uint8_t byte : bytes) {
    framer.Feed(&byte, 1);
    while (auto frame = framer.Next()) frames.push_back(*frame);
  }
  // The noise makes no frame until the line goes quiet.
  for (int i = 0; i < 4 && frames.empty(); ++i) {
    framer.Silence();
    while (auto frame = framer.Next()) frames.push_back(*frame);
  }
  const auto text = [](const Bytes& b) {
    return std::string(b.begin(), b.end());
  };
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(frames[0], text(write));
  EXPECT_EQ(frames[1], text(custom));
  EXPECT_EQ(frames[2], text(kPoll));
}

// The framing as its rule states it, looking at every length with the
// line's own CRC: the framer, which keeps its search from one read to the
// next, must cut the same frames from any stream however it arrives.
std::vector<std::string> FramesByTheRule(std::string bytes) {
  const auto holds = [&bytes](size_t len) {
    return standin::rtu::CrcMatches(
        reinterpret_cast<const uint8_t*>(bytes.data()), len);
  };
  std::vector<std::string> frames;
  while (bytes.size() >= 4) {
    const size_t fixed = sensor_sim::RequestLength(bytes);
    if (fixed == sensor_sim::kLengthNotYet) break;
    size_t found = 0;
    if (fixed != sensor_sim::kLengthUnfixed) {
      if (bytes.size() < fixed) break;
      if (holds(fixed)) found = fixed;
    } else {
      const size_t limit = std::min(bytes.size(), standin::rtu::kMaxFrameSize);
      for (size_t len = 4; len <= limit && found == 0; ++len) {
        if (holds(len)) found = len;
      }
      if (found == 0 && bytes.size() < standin::rtu::kMaxFrameSize) break;
    }
    if (found > 0) frames.push_back(bytes.substr(0, found));
    bytes.erase(0, found > 0 ? found : 1);
  }
  return frames;
}

TEST(RequestFramer, CutsTheFramesTheRuleCutsFromAnyStreamInAnyPieces) {
  std::mt19937 random(5);
  // The shortest of them, 4 bytes of a code that fixes no length, is cut
  // where its CRC first holds.
  const Bytes requests[] = {kPoll,
                            Framed({9, 0x10, 0, 1, 0, 2, 4, 1, 2, 3, 4}),
                            Framed({9, 0x41, 1, 2, 3}),
                            Framed({1, 0x2B, 0x0E}),
                            Framed({1, 0x07}),
                            Framed({9, 0x41})};
  for (int stream = 0; stream < 8; ++stream) {
    std::string bytes;
    while (bytes.size() < 1200) {
      if (random() % 3 == 0) {
        const Bytes& request = requests[random() % std::size(requests)];
        bytes.append(request.begin(), request.end());
      } else {
        for (unsigned int n = random() % 300; n > 0; --n) {
          bytes += static_cast<char>(random());
        }
      }
    }
    sensor_sim::RequestFramer framer;
    std::vector<std::string> frames;
    for (size_t at = 0; at < bytes.size();) {
      const size_t piece =
          std::min<size_t>(1 + random() % 600, bytes.size() - at);
      framer.Feed(reinterpret_cast<const uint8_t*>(bytes.data() + at), piece);
      at += piece;
      while (auto frame = framer.Next()) frames.push_back(*frame);
    }
    EXPECT_EQ(frames, FramesByTheRule(bytes)) << "stream " << stream;
  }
}

}  // namespace

namespace {

// The scan reads sensors back through Decode: it must give what Encode
// wrote, at each version's resolution.
TEST(RegisterLayout, DecodeGivesBackWhatEncodeWrote) {
  for (int version = 1; version <= 13; ++version) {
    const sensor_sim::RegisterLayout* layout = sensor_sim::LayoutOf(version);
    if (layout == nullptr) continue;
    for (const double temperature : {-39.9, -12.5, 0.0, 23.4, 85.1}) {
      uint16_t table[1024] = {};
      sensor_sim::Encode(*layout, {temperature, 47.3, false}, table);
      const sensor_sim::Reading back = sensor_sim::Decode(*layout, table);
      EXPECT_NEAR(back.temperature, temperature, 0.051) << "v" << version;
      EXPECT_NEAR(back.humidity, 47.3, 0.051) << "v" << version;
    }
  }
}

}  // namespace
