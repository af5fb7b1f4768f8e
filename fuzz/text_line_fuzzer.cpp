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

// The same bytes, one line (through its line feed) to a chunk.
std::vector<std::string> LinesOf(const std::vector<std::string>& chunks) {
  std::vector<std::string> lines(1);
  for (const std::string& chunk : chunks) {
    for (const char byte : chunk) {
      lines.back() += byte;
      if (byte == '\n') lines.emplace_back();
    }
  }
  return lines;
}

// Mode 4 runs only the two basic checks: the alarm passes have a target of
// their own, and here they would cost more than the lines.
void Prepare(DeviceProbe& device) {
  device.b_mode_ = 4;
  device.version_ = kTextLineVersion;
  device.data_id_ = kDataId;
  device.data_.data_id = kDataId;
}

std::string Held(const DeviceProbe& device) {
  return std::string(reinterpret_cast<const char*>(device.rx_buf_),
                     device.rx_len_);
}

// One chunk and what it may do to the held record and the rounds.
void ReceiveChunk(DeviceProbe& device, std::string chunk) {
  const uint32_t held = device.rx_len_;
  const int step = device.step_;
  const fuzz::Tally before = fuzz::TallyOf(device.host());

  const int result =
      device.process(reinterpret_cast<unsigned char*>(chunk.data()),
                     static_cast<unsigned int>(chunk.size()));

  const uint32_t held_after = device.rx_len_;
  fuzz::Require(held_after <= SMDSPDevice::kRxBufferSize,
                "rx_len_ within the 4096-byte buffer");
  fuzz::Require(held_after == 0 || device.rx_buf_[0] == 'T',
                "a held record begins with its T");
  const int rounds = fuzz::RoundsBetween(before, fuzz::TallyOf(device.host()));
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
  fuzz::RequireLastRoundCarries(device.host(), device.data_);
  fuzz::Require(std::isfinite(+device.data_.temperature) &&
                    std::isfinite(+device.data_.humidity),
                "only finite values are published");
}

// What a record carries apart from its time stamp, which depends on when
// each device ran.
std::vector<std::string> PublishedReadings(const HostPrivate& host) {
  std::vector<std::string> out;
  for (const auto& call : host.CallsNamed("SendSP")) {
    out.push_back(
        call.bytes.substr(0, offsetof(GeneralTempHumid_Data_t, update_time)));
  }
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<std::string> chunks = ChunksOf(data, size);
  DeviceProbe device;
  Prepare(device);
  for (const std::string& chunk : chunks) ReceiveChunk(device, chunk);

  DeviceProbe by_lines;
  Prepare(by_lines);
  for (std::string line : LinesOf(chunks)) {
    by_lines.process(reinterpret_cast<unsigned char*>(line.data()),
                     static_cast<unsigned int>(line.size()));
  }
  fuzz::Require(
      PublishedReadings(device.host()) == PublishedReadings(by_lines.host()),
      "the records do not depend on where the chunks end");
  fuzz::Require(device.diagnostics.text() == by_lines.diagnostics.text(),
                "the printed lines do not depend on where the chunks end");
  fuzz::Require(Held(device) == Held(by_lines),
                "the held bytes do not depend on where the chunks end");
  return 0;
}
