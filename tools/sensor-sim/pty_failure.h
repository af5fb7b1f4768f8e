// Why a new pseudo-terminal could not be had. The kernel allows a fixed
// number of them to the whole machine (4,096 by default), and another job
// may hold them all; the failure then says so with the kernel's counts, so
// that a red run is read at once instead of from a bare system error.
#pragma once

#include <optional>
#include <string>

namespace sensor_sim {

struct PtyCounts {
  long in_use = 0;
  long limit = 0;
};

// The kernel's counts of pseudo-terminals, read from the files "nr" and
// "max" of `folder`; nothing when either cannot be read.
std::optional<PtyCounts> ReadPtyCounts(
    const std::string& folder = "/proc/sys/kernel/pty");

// The reason a pseudo-terminal failed to open with `error` (its errno):
// "no free pseudo-terminal (N of M in use)" when the kernel had none to give
// (without the counts when they are not known), the system's text of
// `error` for any other cause.
std::string PtyOpenFailure(int error, const std::optional<PtyCounts>& counts);

// The same with the kernel's counts of now.
std::string PtyOpenFailure(int error);

}  // namespace sensor_sim
