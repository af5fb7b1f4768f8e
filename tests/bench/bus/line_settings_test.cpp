// What the bench makes of a line's settings: the bytes a port marked as
// received with a parity error, the settings a port refused or ignored,
// the wait of a probe at a slow baud rate, and a line whose every round
// failed.
#include <fcntl.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include "tools/sensor-bench/line/parity_marks.h"
#include "tools/sensor-bench/line/serial_port.h"
#include "tools/sensor-bench/output/line_health.h"
#include "tools/sensor-bench/scan/scan.h"
#include "tools/sensor-sim/pty_failure.h"

namespace {

using ::testing::ElementsAreArray;
using ::testing::HasSubstr;

std::vector<uint8_t> Unmarked(bench::ParityMarks& marks,
                              std::vector<uint8_t> bytes) {
  bytes.resize(marks.Unmark(bytes.data(), bytes.size()));
  return bytes;
}

TEST(ParityMarks, PassesDataAndNeverAByteReceivedInError) {
  struct Case {
    const char* what;
    std::vector<uint8_t> marked;
    std::vector<uint8_t> out;
    unsigned long long errors;
  };
  const Case kCases[] = {
      {"plain data", {0x01, 0x03, 0x04}, {0x01, 0x03, 0x04}, 0},
      {"a doubled 0xFF is one data byte",
       {0x01, 0xFF, 0xFF, 0x02},
       {0x01, 0xFF, 0x02},
       0},
      {"a byte in error comes inverted",
       {0x01, 0xFF, 0x00, 0x03, 0x02},
       {0x01, 0xFC, 0x02},
       1},
      {"a break is a zero in error", {0xFF, 0x00, 0x00}, {0xFF}, 1},
      {"every byte in error",
       {0xFF, 0x00, 0x11, 0xFF, 0x00, 0x03},
       {0xEE, 0xFC},
       2},
  };
  for (const Case& c : kCases) {
    bench::ParityMarks marks;
    EXPECT_THAT(Unmarked(marks, c.marked), ElementsAreArray(c.out)) << c.what;
    EXPECT_EQ(marks.errors(), c.errors) << c.what;
  }
}

TEST(ParityMarks, AMarkSplitAcrossReadsIsStillAMark) {
  bench::ParityMarks marks;
  EXPECT_THAT(Unmarked(marks, {0x01, 0xFF}), ElementsAreArray({0x01}));
  EXPECT_THAT(Unmarked(marks, {0x00}), ElementsAreArray<uint8_t>({}));
  EXPECT_THAT(Unmarked(marks, {0x03, 0xFF}), ElementsAreArray({0xFC}));
  EXPECT_THAT(Unmarked(marks, {0xFF, 0x05}), ElementsAreArray({0xFF, 0x05}));
  EXPECT_EQ(marks.errors(), 1u);
}

// A pseudo-terminal's slave side, as an emulated sensor's line is.
class PtyPort : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = ::posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0) << sensor_sim::PtyOpenFailure(errno);
    ASSERT_EQ(::grantpt(master_), 0);
    ASSERT_EQ(::unlockpt(master_), 0);
    path_ = ::ptsname(master_);
  }
  void TearDown() override {
    if (master_ >= 0) ::close(master_);
  }
  int master_ = -1;
  std::string path_;
};

// The kernel decides what a pty does with parity: this one either refuses
// it or ignores it, and the port says which rather than running at another
// setting unsaid.
TEST_F(PtyPort, ParityThePortDoesNotDoIsRefusedOrNamedWithWhatItDoes) {
  for (const char parity : {'E', 'O'}) {
    standin::LinkSettings link;
    link.parity = parity;
    const std::string asked = std::string("parity ") + parity;
    try {
      const bench::SerialPort port(path_, link);
      termios set{};
      ASSERT_EQ(::tcgetattr(port.fd(), &set), 0);
      if ((set.c_cflag & PARENB) != 0) {
        EXPECT_EQ(port.Deviation(), "") << asked;
        EXPECT_NE(set.c_iflag & INPCK, 0u) << "parity is not checked";
      } else {
        EXPECT_EQ(port.Deviation(),
                  path_ + " ignores " + asked + ": it runs at parity N");
      }
    } catch (const bench::SettingsRefused& refused) {
      EXPECT_THAT(refused.what(), HasSubstr(path_ + " refuses " + asked));
    }
  }
  const bench::SerialPort plain(path_, standin::LinkSettings{});
  EXPECT_EQ(plain.Deviation(), "");
}

// A bridge that stopped reading its pseudo-terminal: the write gives up
// once the line has taken nothing for its longest wait, rather than
// holding every line of the run for good.
TEST_F(PtyPort, AWriteTheOtherEndNeverTakesFails) {
  bench::SerialPort port(path_, standin::LinkSettings{});
  const std::vector<uint8_t> frames(1 << 20, 0x55);
  try {
    port.Write(frames.data(), frames.size());
    FAIL() << "a megabyte went into a pty nobody reads";
  } catch (const std::system_error& e) {
    EXPECT_EQ(e.code().value(), ETIMEDOUT);
    EXPECT_THAT(e.what(), HasSubstr("write to " + path_));
  }
}

// A data byte 0xFF reaches the master once, whatever the port marks.
TEST_F(PtyPort, ADataByteFfReadsOnce) {
  standin::LinkSettings link;
  link.parity = 'O';
  std::unique_ptr<bench::SerialPort> port;
  try {
    port = std::make_unique<bench::SerialPort>(path_, link);
  } catch (const bench::SettingsRefused&) {
    GTEST_SKIP() << "this kernel's pty refuses odd parity";
  }
  const uint8_t sent[] = {0x01, 0xFF, 0x02, 0xFF};
  ASSERT_EQ(::write(master_, sent, sizeof sent), 4);
  std::vector<uint8_t> got;
  for (int tries = 0; got.size() < 4 && tries < 1000; ++tries) {
    uint8_t chunk[16];
    const size_t n = port->Read(chunk, sizeof chunk);
    got.insert(got.end(), chunk, chunk + n);
    if (n == 0) ::usleep(1000);
  }
  EXPECT_THAT(got, ElementsAreArray(sent));
  EXPECT_EQ(port->parity_errors(), 0u);
}

TEST(ProbeTimeout, GrowsWithTheAnswersTimeOnTheWire) {
  standin::LinkSettings link;
  link.baud = 1200;
  // Six registers at 1,200 baud: 25 bytes and two silences, 267 ms.
  EXPECT_EQ(bench::ProbeTimeout(100, link, 6).count(), 100 + 267);
  link.baud = 115200;
  EXPECT_EQ(bench::ProbeTimeout(100, link, 2).count(), 100 + 5);
}

// Records what reaches the console.
class Notes : public bench::EventSink {
 public:
  void OnEvent(const bench::RunEvent& event) override {
    if (event.kind == bench::EventKind::kNote) notes.push_back(event);
  }
  std::vector<bench::RunEvent> notes;
};

bench::RunEvent Of(unsigned int dev, bench::EventKind kind) {
  bench::RunEvent event;
  event.kind = kind;
  event.devices = {dev};
  return event;
}

TEST(LineHealth, SaysOnceWhenNoSlaveOnALineAnswers) {
  bench::EventStream events;
  Notes notes;
  events.Add(notes);
  bench::LineHealth health(events,
                           {{"/dev/ttyUSB0", {7, 8}}, {"/dev/ttyUSB1", {9}}});
  using K = bench::EventKind;
  // Dev 9's line answers once: it is never said to be silent.
  for (const K kind : {K::kNoAnswer, K::kReading, K::kNoAnswer, K::kNoAnswer}) {
    events.Emit(Of(9, kind));
  }
  for (int round = 0; round < 5; ++round) {
    events.Emit(Of(7, K::kNoAnswer));
    if (round < 1) {
      EXPECT_TRUE(notes.notes.empty()) << "dev 8 not yet polled";
    }
    events.Emit(Of(8, K::kNoAnswer));
  }
  ASSERT_EQ(notes.notes.size(), 1u);
  EXPECT_EQ(notes.notes[0].bus, "/dev/ttyUSB0");
  EXPECT_EQ(notes.notes[0].devices, (std::vector<unsigned int>{7, 8}));
  EXPECT_EQ(notes.notes[0].text,
            "no slave on /dev/ttyUSB0 answered in 2 rounds of each device: "
            "the line's baud rate or parity may be wrong");
}

TEST(LineHealth, SaysWhenEveryAnswerFailsItsCheckAndNotAfterAnAnswer) {
  using K = bench::EventKind;
  bench::EventStream events;
  Notes notes;
  events.Add(notes);
  {
    bench::LineHealth health(events, {{"emulated:room", {7}}});
    for (int round = 0; round < 2; ++round) {
      events.Emit(Of(7, K::kBadFrame));
      events.Emit(Of(7, K::kNoAnswer));
    }
    ASSERT_EQ(notes.notes.size(), 1u);
    EXPECT_EQ(notes.notes[0].text,
              "no answer on emulated:room passed its check in 2 rounds of "
              "each device (2 bad frames): the line's baud rate or parity "
              "may be wrong");
  }
  notes.notes.clear();
  bench::LineHealth health(events, {{"emulated:room", {7}}});
  // An exception is an answer that passed its check.
  for (const K kind :
       {K::kException, K::kNoAnswer, K::kNoAnswer, K::kNoAnswer}) {
    events.Emit(Of(7, kind));
  }
  EXPECT_TRUE(notes.notes.empty());
}

}  // namespace
