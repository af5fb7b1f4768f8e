// Cuts the bytes a slave receives into Modbus-RTU request frames, as a
// slave on a shared line must: every request on the line, for any address,
// is read to its end so that the next one starts where it should.
//
// The length of a request follows from its function code where the code
// says it; for any other code the frame is the shortest run of bytes whose
// CRC holds. Bytes that start no intact frame are dropped one at a time, so
// that a request after noise is still found.
//
// Noise costs time linear in its bytes: the CRC is taken with a table, and
// the search for a frame at the start of the bytes keeps its running CRC
// from one call to the next, so that each byte is looked at once for each
// start of a frame it may end (at most a frame's longest length).
//
// Each read's bytes come with the time they were read, so that a request
// is timed from its first byte however many reads it took.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <optional>
#include <string>

namespace sensor_sim {

// One byte into a running CRC-16/Modbus that starts at kCrcStart: over a
// whole frame, its CRC included, it comes to 0.
inline constexpr uint16_t kCrcStart = 0xFFFF;
uint16_t CrcStep(uint16_t crc, uint8_t byte);

class RequestFramer {
 public:
  using Clock = std::chrono::steady_clock;

  // `data` as read at `arrived`.
  void Feed(const uint8_t* data, size_t len, Clock::time_point arrived = {});
  // The next complete request, CRC included.
  std::optional<std::string> Next();
  // When the first byte of the request Next() returned last arrived.
  Clock::time_point arrived() const { return arrived_; }
  // The line went quiet with bytes that make no frame: drops the first of
  // them (the rest are looked at again).
  void Silence();
  bool Pending() const { return !buffer_.empty(); }

 private:
  void DropFront(size_t count);
  std::string Take(size_t length);

  // When a read's first byte arrived, by its place in the stream.
  struct Read {
    size_t from;  // bytes of the stream before it
    Clock::time_point at;
  };

  std::string buffer_;
  // The reads whose bytes are in buffer_, in order; buffer_ starts
  // dropped_ bytes into the stream.
  std::deque<Read> reads_;
  size_t dropped_ = 0;
  Clock::time_point arrived_{};
  // The search for a frame whose length no code fixes: how many bytes from
  // the start it has run the CRC over, and the CRC so far.
  size_t scanned_ = 0;
  uint16_t crc_ = kCrcStart;
};

// What a function code fixes of a request's length.
inline constexpr size_t kLengthUnfixed = 0;        // the code fixes none
inline constexpr size_t kLengthNotYet = SIZE_MAX;  // its bytes are to come

// The length of a request with this function code as the code fixes it
// (`head` holds the bytes received so far): kLengthNotYet when the bytes
// that tell it are not all there, kLengthUnfixed when the code fixes none.
size_t RequestLength(const std::string& head);

}  // namespace sensor_sim
