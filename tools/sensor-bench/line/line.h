// The bench's end of a line to sensors: a serial port, or a connection to a
// serial server. Non-blocking; the run loop waits on fd().
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

class Line {
 public:
  virtual ~Line() = default;
  virtual int fd() const = 0;
  // Writes all bytes, in one write where the line takes them; throws
  // std::system_error when the line is gone or takes no bytes for a while
  // (kLongestWriteWait).
  virtual void Write(const uint8_t* data, size_t len) = 0;
  // Writes what the line takes now, never waiting: the bytes taken (0: no
  // room for now). Throws std::system_error when the line is gone.
  virtual size_t WriteSome(const uint8_t* data, size_t len) = 0;
  // Reads what is there, at most `capacity` bytes; 0 when nothing is.
  // Throws std::system_error when the line is gone.
  virtual size_t Read(uint8_t* data, size_t capacity) = 0;
  // Whether bytes take time on a wire, so that the line keeps its
  // 3.5-character silence between one transaction and the next. A
  // pseudo-terminal has no wire and no character time.
  virtual bool Wired() const { return true; }
};

}  // namespace bench
