/*
 * Replaces a file through a temporary one: write, set the mode, sync, close, copy the old file to
 * the backup, rename. A failed step removes the temporary file and throws, the target still
 * untouched. An existing path that is no regular file skips all this and is written directly.
 */
#include "tools/sensor-bench/shared/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "tools/sensor-bench/shared/usage_error.h"

namespace bench {

namespace fs = std::filesystem;

namespace {

// Every byte to `fd`; false with errno when a write fails.
bool WriteAll(int fd, const std::string& bytes) {
  for (size_t done = 0; done < bytes.size();) {
    const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    // A signal before any byte was written: try again. A short write goes on from `done`.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

void WriteWholeFile(const std::string& path, const std::string& bytes,
                    const std::string& what, const std::string& backup) {
  // WithReason reads errno, which a close or unlink since the failure may have changed, so callers
  // pass the saved value.
  const auto fail = [&](int error) {
    errno = error;
    throw std::runtime_error(WithReason("cannot write " + what + " " + path));
  };
  struct stat existing {};
  const bool exists = ::stat(path.c_str(), &existing) == 0;
  if (exists && !S_ISREG(existing.st_mode)) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    if (fd < 0) fail(errno);
    if (!WriteAll(fd, bytes)) {
      const int error = errno;
      ::close(fd);
      fail(error);
    }
    if (::close(fd) != 0) fail(errno);
    return;
  }
  std::error_code resolved;
  // Follows links, so that the rename replaces the file and not the link to it.
  fs::path target = fs::weakly_canonical(path, resolved);
  if (resolved) target = path;
  // In the target's own directory, since rename cannot cross file systems.
  std::string temporary =
      (target.parent_path() / ("." + target.filename().string() + ".XXXXXX"))
          .string();
  const int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
  if (fd < 0) fail(errno);
  // The mode a new file gets, or that of the file it replaces.
  mode_t mode = existing.st_mode & 07777;
  if (!exists) {
    // umask can only be read by setting it, so it is put back at once. A mask of 022 gives 0644.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    mode = 0666 & ~mask;
  }
  const auto give_up = [&](int error) {
    ::unlink(temporary.c_str());
    fail(error);
  };
  // Synced before the rename, so the name never points to bytes not yet on disk.
  if (::fchmod(fd, mode) != 0 || !WriteAll(fd, bytes) || ::fsync(fd) != 0) {
    const int error = errno;
    ::close(fd);
    give_up(error);
  }
  if (::close(fd) != 0) give_up(errno);
  if (exists && !backup.empty()) {
    std::error_code error;
    fs::copy_file(target, backup, fs::copy_options::overwrite_existing, error);
    if (error) {
      ::unlink(temporary.c_str());
      throw std::runtime_error("cannot keep " + backup + ": " +
                               error.message());
    }
  }
  if (::rename(temporary.c_str(), target.c_str()) != 0) give_up(errno);
}

}  // namespace bench
