// The text-line sensor's bytes through `process`, in chunks the input chooses:
// its first byte is the separator, and every later occurrence of it ends a
// chunk ("|Te:+23.5C\r\n|Hu:45.2%\r\n" is two chunks). A second device is
// handed the same bytes cut after every line feed: where the chunks end is an
// accident of timing, so both must publish the same records, print the same
// lines and hold the same bytes at the end.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "fuzz/fuzz_support.h"

namespace {

constexpr int kTextLineVersion = 8;
constexpr uint32_t kDataId = 4242;

// The input without its separators, and where each chunk of it ends.
struct Chunked {
  std::string bytes;
  std::vector<size_t> ends;
};

Chunked ChunksOf(const uint8_t* data, size_t size) {
  Chunked chunked;
  if (size == 0) return chunked;
  const std::string_view rest(reinterpret_cast<const char*>(data) + 1,
                              size - 1);
  const char separator = static_cast<char>(data[0]);
  chunked.bytes.reserve(rest.size());
  for (size_t begin = 0;;) {
    const size_t end = std::min(rest.find(separator, begin), rest.size());
    chunked.bytes.append(rest.substr(begin, end - begin));
    chunked.ends.push_back(chunked.bytes.size());
    if (end == rest.size()) break;
    begin = end + 1;
  }
  return chunked;
}

// Where the chunks are handed to a device: each in turn at the end of one
// block of the input's length, the bytes before it poisoned, so that a read
// past the chunk's end is a finding as in a buffer of its own, and one before
// its start too (to the sanitizer's 8-byte granule); one allocation per
// input instead of one per chunk and line.
class ChunkBuffer {
 public:
  explicit ChunkBuffer(size_t size)
      : size_(std::max<size_t>(size, 1)),
        block_(std::make_unique_for_overwrite<unsigned char[]>(size_)) {}
  ~ChunkBuffer() { ASAN_UNPOISON_MEMORY_REGION(block_.get(), size_); }
  ChunkBuffer(const ChunkBuffer&) = delete;
  ChunkBuffer& operator=(const ChunkBuffer&) = delete;

  int Process(DeviceProbe& device, std::string_view chunk) {
    unsigned char* const begin = block_.get() + size_ - chunk.size();
    ASAN_UNPOISON_MEMORY_REGION(block_.get(), size_);
    ASAN_POISON_MEMORY_REGION(block_.get(), size_ - chunk.size());
    std::copy(chunk.begin(), chunk.end(), begin);
    return device.process(begin, static_cast<unsigned int>(chunk.size()));
  }

 private:
  size_t size_;
  std::unique_ptr<unsigned char[]> block_;
};

// Mode 4 runs only the two basic checks: the alarm passes have a target of
// their own, and here they would cost more than the lines.
void Prepare(DeviceProbe& device) {
  device.b_mode_ = 4;
  device.version_ = kTextLineVersion;
  device.data_id_ = kDataId;
  device.data_.data_id = kDataId;
}

std::string_view Held(const DeviceProbe& device) {
  return std::string_view(reinterpret_cast<const char*>(device.rx_buf_),
                          device.rx_len_);
}

// One chunk and what it may do to the held record and the rounds.
void ReceiveChunk(DeviceProbe& device, const fuzz::RecordWatch& watch,
                  ChunkBuffer& buffer, std::string_view chunk) {
  const uint32_t held = device.rx_len_;
  const int step = device.step_;
  const fuzz::Tally before = watch.tally();

  const int result = buffer.Process(device, chunk);

  const uint32_t held_after = device.rx_len_;
  fuzz::Require(held_after <= SMDSPDevice::kRxBufferSize,
                "rx_len_ within the 4096-byte buffer");
  fuzz::Require(held_after == 0 || device.rx_buf_[0] == 'T',
                "a held record begins with its T");
  const int rounds = fuzz::RoundsBetween(before, watch.tally());
  const auto line_feeds = std::count(chunk.begin(), chunk.end(), '\n');
  fuzz::Require(rounds <= line_feeds, "every round ends at a line feed");
  fuzz::Require(+device.data_.data_id == kDataId, "the data id is kept");
  fuzz::Require(result == 0 || result == 1, "process answers 0 or 1");

  if (result == 1) {
    fuzz::Require(rounds == 0, "no round from a chunk that ended no record");
    fuzz::Require(device.step_ == step, "step_ kept while collecting");
    fuzz::Require(line_feeds > 0 || held_after >= held,
                  "a chunk without a line feed only adds to the record");
    return;
  }
  if (rounds == 0) return;
  watch.RequireLastRoundCarries(device.data_);
  fuzz::Require(std::isfinite(+device.data_.temperature) &&
                    std::isfinite(+device.data_.humidity),
                "only finite values are published");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const Chunked chunked = ChunksOf(data, size);
  const std::string_view bytes = chunked.bytes;
  ChunkBuffer buffer(bytes.size());

  fuzz::ReusedDevice reused(0, fuzz::Lines::kRecorded);
  DeviceProbe& device = reused.device();
  const fuzz::RecordWatch watch(device.host(), /*keep_readings=*/true);
  Prepare(device);
  size_t begin = 0;
  for (const size_t end : chunked.ends) {
    ReceiveChunk(device, watch, buffer, bytes.substr(begin, end - begin));
    begin = end;
  }

  // The same bytes, one line (through its line feed) to a chunk.
  fuzz::ReusedDevice reused_by_lines(1, fuzz::Lines::kRecorded);
  DeviceProbe& by_lines = reused_by_lines.device();
  const fuzz::RecordWatch by_lines_watch(by_lines.host(),
                                         /*keep_readings=*/true);
  Prepare(by_lines);
  // The last line is what follows the last line feed, empty or not.
  for (size_t line = 0;;) {
    const size_t line_feed = bytes.find('\n', line);
    if (line_feed == std::string_view::npos) {
      buffer.Process(by_lines, bytes.substr(line));
      break;
    }
    buffer.Process(by_lines, bytes.substr(line, line_feed + 1 - line));
    line = line_feed + 1;
  }
  fuzz::Require(watch.readings() == by_lines_watch.readings(),
                "the records do not depend on where the chunks end");
  fuzz::Require(device.diagnostics.text() == by_lines.diagnostics.text(),
                "the printed lines do not depend on where the chunks end");
  fuzz::Require(Held(device) == Held(by_lines),
                "the held bytes do not depend on where the chunks end");
  return 0;
}
