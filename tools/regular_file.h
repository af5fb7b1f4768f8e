// Reading a file the user names as a config, a profile or a bus file: only
// a regular file, and only up to a size no such file comes near. A FIFO
// would hold the tool until someone writes to it, a device such as
// /dev/zero never ends, and a directory opens but reads as nothing; each is
// refused at once with its reason instead.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <stdexcept>
#include <string>
#include <system_error>

namespace regular_file {

// Far above any config a site writes (thousands of entries).
inline constexpr size_t kMostBytes = 64u << 20;

// The text of `path`; throws std::runtime_error "cannot read WHAT PATH:
// REASON" when it is no regular file, is larger than `most` bytes or cannot
// be read.
inline std::string Read(const std::string& what, const std::string& path,
                        size_t most = kMostBytes) {
  const auto fail = [&](const std::string& reason) {
    throw std::runtime_error("cannot read " + what + " " + path + ": " +
                             reason);
  };
  const auto system = [](int error) {
    return std::system_category().message(error);
  };
  // Non-blocking, so that a FIFO without a writer does not hold the open.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) fail(system(errno));
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) fail(system(errno));
  if (S_ISDIR(status.st_mode)) fail(system(EISDIR));
  if (!S_ISREG(status.st_mode)) fail("not a regular file");
  const std::string too_large =
      "larger than " + std::to_string(most >> 20) + " MiB";
  if (static_cast<unsigned long long>(status.st_size) > most) fail(too_large);
  std::string text;
  char buffer[65536];
  for (;;) {
    const ssize_t got = ::read(fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) fail(system(errno));
    if (got == 0) break;
    text.append(buffer, static_cast<size_t>(got));
    // A file that grows while it is read.
    if (text.size() > most) fail(too_large);
  }
  return text;
}

}  // namespace regular_file
