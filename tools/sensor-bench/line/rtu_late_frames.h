// The bytes on a Modbus-RTU line between transactions, cut into the answers
// they hold. A slave that answered after its master gave up sends a whole
// frame: its own address, a read's function (or that function's
// exception), the byte count and its CRC. Such a frame is that slave's,
// whenever it comes and whatever comes next to it; every other byte (noise,
// a stuck transmitter, a frame that fails its CRC) belongs to nobody. The
// bytes are looked at once each, so a flood costs time linear in its size.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>

namespace bench {

class RtuLateFrames {
 public:
  // A whole frame of the slave at `slave`, CRC included.
  using OnFrame = std::function<void(uint8_t slave, const std::string& frame)>;

  // The addresses of the slaves on the line.
  explicit RtuLateFrames(std::set<uint8_t> slaves);

  // Cuts `data`, after what was held of a frame not yet whole: each whole
  // frame goes to `on_frame` in order; returns how many bytes were nobody's.
  size_t Feed(const uint8_t* data, size_t len, const OnFrame& on_frame);
  // The start of a frame still held is given up (a new transaction starts):
  // how many bytes it had.
  size_t Drop();

 private:
  std::set<uint8_t> slaves_;
  std::string held_;  // the start of a frame not yet whole
};

}  // namespace bench
