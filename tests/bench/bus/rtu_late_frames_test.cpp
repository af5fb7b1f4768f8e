// The bytes of an RTU line between transactions cut into late answers by
// their slave addresses and CRCs: each answer is its own slave's, however
// close behind another it comes and however the reads cut it; noise and
// frames that fail their CRC are nobody's.
#include "tools/sensor-bench/line/rtu_late_frames.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "host/stand_in/rtu_frame.h"

namespace {

using bench::RtuLateFrames;

std::string Framed(std::initializer_list<uint8_t> bytes) {
  standin::rtu::Bytes frame(bytes);
  standin::rtu::AppendCrc(frame);
  return std::string(frame.begin(), frame.end());
}

// Slave 1's and slave 2's answers of two registers, an exception of 2.
const std::string kOne = Framed({1, 3, 4, 0x19, 0x64, 0x11, 0xC6});
const std::string kTwo = Framed({2, 3, 4, 0x1A, 0x2C, 0x10, 0x04});
const std::string kTwoBusy = Framed({2, 0x83, 4});

struct Seen {
  std::vector<std::pair<int, std::string>> frames;
  size_t stray = 0;
};

// `bytes` fed in pieces of `piece` bytes.
Seen Feed(const std::string& bytes, size_t piece) {
  RtuLateFrames late({1, 2});
  Seen seen;
  for (size_t at = 0; at < bytes.size(); at += piece) {
    const std::string part = bytes.substr(at, piece);
    seen.stray +=
        late.Feed(reinterpret_cast<const uint8_t*>(part.data()), part.size(),
                  [&](uint8_t slave, const std::string& frame) {
                    seen.frames.emplace_back(slave, frame);
                  });
  }
  seen.stray += late.Drop();
  return seen;
}

TEST(RtuLateFrames, EachAnswerIsItsSlavesAndTheRestNobodys) {
  std::string garbled = kOne;
  garbled[4] ^= 0x01;
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<std::pair<int, std::string>> frames;
    size_t stray;
  };
  const Case kCases[] = {
      {"one answer", kOne, {{1, kOne}}, 0},
      {"the next slave's answer right behind",
       kOne + kTwo,
       {{1, kOne}, {2, kTwo}},
       0},
      {"an exception behind", kOne + kTwoBusy, {{1, kOne}, {2, kTwoBusy}}, 0},
      {"noise in front",
       std::string("\x55\xAA\x01\x07", 4) + kTwo,
       {{2, kTwo}},
       4},
      {"a frame failing its CRC", garbled + kTwo, {{2, kTwo}}, garbled.size()},
      {"another slave's frame", Framed({9, 3, 2, 0, 1}) + kOne, {{1, kOne}}, 7},
      {"a frame cut short", kOne.substr(0, 6), {}, 6},
  };
  for (const Case& c : kCases) {
    // Whole, and in every size of piece down to single bytes.
    for (size_t piece = 1; piece <= c.bytes.size(); ++piece) {
      const Seen seen = Feed(c.bytes, piece);
      EXPECT_EQ(seen.frames, c.frames) << c.name << ", pieces of " << piece;
      EXPECT_EQ(seen.stray, c.stray) << c.name << ", pieces of " << piece;
    }
  }
}

// A flood is looked at once a byte: a megabyte of bytes that start no
// frame holds nothing back and comes out as stray.
TEST(RtuLateFrames, AFloodIsAllStrayAndNothingIsHeld) {
  std::string flood(1 << 20, '\0');
  for (size_t i = 0; i < flood.size(); ++i) {
    flood[i] = static_cast<char>(0x11 * i + 0x5A);
  }
  RtuLateFrames late({1, 2});
  size_t stray = 0;
  int frames = 0;
  for (size_t at = 0; at < flood.size(); at += 4096) {
    stray += late.Feed(reinterpret_cast<const uint8_t*>(flood.data()) + at,
                       4096, [&](uint8_t, const std::string&) { ++frames; });
  }
  EXPECT_EQ(frames, 0);
  EXPECT_EQ(stray + late.Drop(), flood.size());
}

}  // namespace
