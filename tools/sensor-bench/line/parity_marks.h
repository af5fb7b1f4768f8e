// A serial port that checks parity marks each byte it received with a
// parity or framing error (termios PARMRK): 0xFF 0x00 X is X received in
// error, 0xFF 0x00 0x00 a break, and a data byte 0xFF comes doubled. This
// undoes the marking, so that what the master reads is the line's bytes,
// and keeps the count of bytes received in error.
//
// A byte received in error is passed on inverted: it is not the byte that
// was sent, and its frame must not pass as an answer. The CRC finds any one
// changed byte, so a frame whose only faults are such bytes fails its check
// and the master counts it as a bad frame.
#pragma once

#include <cstddef>
#include <cstdint>

namespace bench {

class ParityMarks {
 public:
  // Unmarks `len` bytes in place (a mark may be split across reads);
  // returns how many bytes remain.
  size_t Unmark(uint8_t* data, size_t len);
  // Bytes received with a parity or framing error, breaks included.
  unsigned long long errors() const { return errors_; }

 private:
  enum class State { kData, kAfterFf, kAfterMark };
  State state_ = State::kData;
  unsigned long long errors_ = 0;
};

}  // namespace bench
