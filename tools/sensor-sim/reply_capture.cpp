/*
 * Passes an answer through a connected socket pair: what is written to one end is read back from
 * the other.
 */
#include "tools/sensor-sim/reply_capture.h"

#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <system_error>

namespace sensor_sim {

ReplyCapture::ReplyCapture() {
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds_) != 0) {
    throw std::runtime_error(std::string("cannot set up the Modbus slave: ") +
                             std::system_category().message(errno));
  }
}

ReplyCapture::~ReplyCapture() {
  for (const int fd : fds_) {
    if (fd >= 0) ::close(fd);
  }
}

// Call it once the answer is written, as the sockets block. A short read gives an empty string,
// and its bytes are used up.
std::string ReplyCapture::Take(size_t length) {
  std::string bytes(length, '\0');
  const ssize_t n = ::read(fds_[0], bytes.data(), length);
  if (n != static_cast<ssize_t>(length)) return {};
  return bytes;
}

}  // namespace sensor_sim
