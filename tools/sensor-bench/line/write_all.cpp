/*
 * Hands bytes to the kernel until it has no room and, for a whole frame, alternates that with
 * polls under one deadline.
 */
#include "tools/sensor-bench/line/write_all.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace bench {

int WriteNow(int fd, const uint8_t* data, size_t len, bool socket,
             size_t& taken) {
  taken = 0;
  while (taken < len) {
    const ssize_t n = socket
                          ? ::send(fd, data + taken, len - taken, MSG_NOSIGNAL)
                          : ::write(fd, data + taken, len - taken);
    if (n > 0) {
      taken += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) {
      return errno;
    } else {
      return 0;  // no room for now
    }
  }
  return 0;
}

int WriteAll(int fd, const uint8_t* data, size_t len, bool socket) {
  using Clock = std::chrono::steady_clock;
  // Set once, so a line that takes a few bytes at a time cannot stretch the wait.
  const Clock::time_point deadline = Clock::now() + kLongestWriteWait;
  while (len > 0) {
    size_t taken = 0;
    if (const int error = WriteNow(fd, data, len, socket, taken)) return error;
    data += taken;
    len -= taken;
    if (len == 0) break;
    // Rounded up, so 0.4 ms left polls for 1 ms and does not count as timed out.
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    // The result can be ignored: after a signal, hang-up or timeout, the next WriteNow and the
    // deadline check decide.
    pollfd out{fd, POLLOUT, 0};
    ::poll(&out, 1, static_cast<int>(left.count()));
  }
  return 0;
}

}  // namespace bench
