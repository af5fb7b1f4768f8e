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

bool EndsInCrLf(const std::string& line) {
  return line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0;
}

// One chunk and what it may do to the line buffer and the rounds.
void ReceiveChunk(DeviceProbe& device, std::string chunk) {
  const std::string held(reinterpret_cast<const char*>(device.rx_buf_),
                         device.rx_len_);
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
    fuzz::Require(held_after >= held.size(), "an incomplete line only grows");
    fuzz::Require(device.step_ == step, "step_ kept while collecting");
    return;
  }
  fuzz::Require(held_after == 0, "a consumed or overflowing line empties");
  if (rounds == 0) return;

  // The starting chunk is stored without its line feed, so only a chunk
  // appended to a held line can complete it: through its first line feed.
  fuzz::Require(!held.empty(), "a record spans at least two chunks");
  const auto line_feed = chunk.find('\n');
  fuzz::Require(line_feed != std::string::npos, "a line ends in a line feed");
  const std::string line = held + chunk.substr(0, line_feed + 1);
  fuzz::Require(
      line.size() >= 5 && line.compare(0, 2, "Te") == 0 && EndsInCrLf(line),
      "a published line starts with Te and ends in CR LF");
  fuzz::RequireLastRoundCarries(device.host(), device.data_);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::SilenceStdout();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DeviceProbe device;
  device.version_ = kTextLineVersion;
  device.data_id_ = kDataId;
  device.data_.data_id = kDataId;
  for (std::string& chunk : ChunksOf(data, size)) {
    ReceiveChunk(device, std::move(chunk));
  }
  return 0;
}
