// The text-line sensor's bytes through `process`, in chunks the input chooses:
// its first byte is the separator, and every later occurrence of it ends a
// chunk ("|Te:+23.5C\r\n|Hu:45.2%\r\n" is two chunks).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz/fuzz_support.h"

namespace {

constexpr int kTextLineVersion = 8;
constexpr uint32_t kDataId = 4242;

std::vector<std::string> ChunksOf(const uint8_t* data, size_t size) {
  std::vector<std::string> chunks;
  if (size == 0) return chunks;
  const char separator = static_cast<char>(data[0]);
  std::string chunk;
  for (size_t i = 1; i < size; ++i) {
    const char byte = static_cast<char>(data[i]);
    if (byte == separator) {
      chunks.push_back(chunk);
      chunk.clear();
    } else {
      chunk += byte;
    }
  }
  chunks.push_back(chunk);
  return chunks;
}

// What the buffer held before a chunk: its length and the bytes a completed
// line is judged by (copying the whole buffer for every chunk would cost
// more than the code under test).
struct Held {
  size_t size = 0;
  char first[2] = {};
  char last = 0;

  explicit Held(const DeviceProbe& device) : size(device.rx_len_) {
    const auto* buffer = reinterpret_cast<const char*>(device.rx_buf_);
    for (size_t i = 0; i < 2 && i < size; ++i) first[i] = buffer[i];
    if (size > 0) last = buffer[size - 1];
  }
};

// The line the buffer completed with a chunk: the held bytes, then the
// chunk through its first line feed at `line_feed`. True when it starts with
// "Te", ends in CR LF and holds at least one more byte.
bool CompleteRecord(const Held& held, const std::string& chunk,
                    size_t line_feed) {
  const size_t size = held.size + line_feed + 1;
  const auto at = [&](size_t i) {
    return i < held.size ? (i < 2 ? held.first[i] : held.last)
                         : chunk[i - held.size];
  };
  const char before_line_feed =
      line_feed > 0 ? chunk[line_feed - 1] : held.last;
  return size >= 5 && at(0) == 'T' && at(1) == 'e' &&
         before_line_feed == '\r' && chunk[line_feed] == '\n';
}

// One chunk and what it may do to the line buffer and the rounds.
void ReceiveChunk(DeviceProbe& device, std::string chunk) {
  const Held held(device);
  const int step = device.step_;
  const fuzz::Tally before = fuzz::TallyOf(device.host());

  const int result =
      device.process(reinterpret_cast<unsigned char*>(chunk.data()),
                     static_cast<unsigned int>(chunk.size()));

  const uint32_t held_after = device.rx_len_;
  fuzz::Require(held_after <= SMDSPDevice::kRxBufferSize,
                "rx_len_ within the 4096-byte buffer");
  const int rounds = fuzz::RoundsBetween(before, fuzz::TallyOf(device.host()));
  fuzz::Require(rounds <= 1, "at most one round per chunk");
  fuzz::Require(+device.data_.data_id == kDataId, "the data id is kept");
  fuzz::Require(result == 0 || result == 1, "process answers 0 or 1");

  if (result == 1) {
    fuzz::Require(rounds == 0, "no round while the line is incomplete");
    fuzz::Require(held_after >= held.size, "an incomplete line only grows");
    fuzz::Require(device.step_ == step, "step_ kept while collecting");
    return;
  }
  fuzz::Require(held_after == 0, "a consumed or overflowing line empties");
  if (rounds == 0) return;

  // The starting chunk is stored without its line feed, so only a chunk
  // appended to a held line can complete it: through its first line feed.
  fuzz::Require(held.size > 0, "a record spans at least two chunks");
  const auto line_feed = chunk.find('\n');
  fuzz::Require(line_feed != std::string::npos, "a line ends in a line feed");
  fuzz::Require(CompleteRecord(held, chunk, line_feed),
                "a published line starts with Te and ends in CR LF");
  fuzz::RequireLastRoundCarries(device.host(), device.data_);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DeviceProbe device;
  device.Quiet();
  device.version_ = kTextLineVersion;
  device.data_id_ = kDataId;
  device.data_.data_id = kDataId;
  for (std::string& chunk : ChunksOf(data, size)) {
    ReceiveChunk(device, std::move(chunk));
  }
  return 0;
}
