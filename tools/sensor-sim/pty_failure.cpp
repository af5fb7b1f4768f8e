#include "tools/sensor-sim/pty_failure.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace sensor_sim {

namespace {

std::optional<long> ReadCount(const std::string& path) {
  std::ifstream in(path);
  long value = 0;
  if (!(in >> value)) return std::nullopt;
  return value;
}

}  // namespace

std::optional<PtyCounts> ReadPtyCounts(const std::string& folder) {
  const std::optional<long> in_use = ReadCount(folder + "/nr");
  const std::optional<long> limit = ReadCount(folder + "/max");
  if (!in_use || !limit) return std::nullopt;
  return PtyCounts{*in_use, *limit};
}

std::string PtyOpenFailure(int error, const std::optional<PtyCounts>& counts) {
  // The kernel answers ENOSPC when its pseudo-terminals are all taken,
  // whether the machine's limit or a container's share of it is reached.
  if (error != ENOSPC) return std::system_category().message(error);
  std::string text = "no free pseudo-terminal";
  if (counts) {
    text += " (" + std::to_string(counts->in_use) + " of " +
            std::to_string(counts->limit) + " in use)";
  }
  return text;
}

std::string PtyOpenFailure(int error) {
  return PtyOpenFailure(error, ReadPtyCounts());
}

}  // namespace sensor_sim
