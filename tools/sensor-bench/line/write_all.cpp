#include "tools/sensor-bench/line/write_all.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace bench {

int WriteAll(int fd, const uint8_t* data, size_t len, bool socket) {
  using Clock = std::chrono::steady_clock;
  const Clock::time_point deadline = Clock::now() + kLongestWriteWait;
  while (len > 0) {
    const ssize_t n =
        socket ? ::send(fd, data, len, MSG_NOSIGNAL) : ::write(fd, data, len);
    if (n > 0) {
      data += n;
      len -= static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return errno;
    const auto left =
        std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) return ETIMEDOUT;
    pollfd out{fd, POLLOUT, 0};
    ::poll(&out, 1, static_cast<int>(left.count()));
  }
  return 0;
}

}  // namespace bench
