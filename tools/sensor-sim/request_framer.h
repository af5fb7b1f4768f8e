// Cuts the bytes a slave receives into Modbus-RTU request frames, as a
// slave on a shared line must: every request on the line, for any address,
// is read to its end so that the next one starts where it should.
//
// The length of a request follows from its function code where the code
// says it; for any other code the frame is the shortest run of bytes whose
// CRC holds. Bytes that start no intact frame are dropped one at a time, so
// that a request after noise is still found.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace sensor_sim {

class RequestFramer {
 public:
  void Feed(const uint8_t* data, size_t len);
  // The next complete request, CRC included.
  std::optional<std::string> Next();
  // The line went quiet with bytes that make no frame: drops the first of
  // them (the rest are looked at again).
  void Silence();
  bool Pending() const { return !buffer_.empty(); }

 private:
  std::string buffer_;
};

// The length of a request with this function code as the code fixes it
// (`head` holds the bytes received so far), 0 when it is not known yet or
// the code fixes none.
size_t RequestLength(const std::string& head);

}  // namespace sensor_sim
