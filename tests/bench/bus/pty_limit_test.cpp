// The run's check of the pseudo-terminals its emulated lines need against
// the kernel's limit, read from a folder laid out as /proc/sys/kernel/pty.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "tools/pty_limit.h"

namespace {

using ::testing::HasSubstr;

// Each stream is a temporary that closes at the end of its statement, so both files are complete
// before the folder's path is returned. A reused name overwrites the earlier values.
std::string Limits(const std::string& name, long long max, long long nr) {
  const std::string folder = ::testing::TempDir() + name;
  std::filesystem::create_directories(folder);
  std::ofstream(folder + "/max") << max << "\n";
  std::ofstream(folder + "/nr") << nr << "\n";
  return folder;
}

TEST(PtyLimit, NamesTheLimitWhenTheLinesDoNotFit) {
  const std::string folder = Limits("pty_limit_full", 4096, 3);
  // Exactly at the limit: 4093 needed and 3 in use make 4096, which still fits.
  EXPECT_EQ(pty_limit::Shortfall(4093, "a run", folder), "");
  const std::string said =
      pty_limit::Shortfall(4200, "a run of 4200 emulated lines", folder);
  EXPECT_EQ(said,
            "a run of 4200 emulated lines needs 4200 pseudo-terminals, "
            "but the system allows 4096 (" +
                folder +
                "/max) and 3 are in use; raise the limit to at least "
                "4203 (as root: sysctl kernel.pty.max=4203)");
  // One line more tips it over: 4094 + 3 = 4097, the limit the message must ask for.
  EXPECT_THAT(pty_limit::Shortfall(4094, "a run", folder), HasSubstr("4097"));
}

TEST(PtyLimit, SaysNothingWithoutLinesOrWithoutALimitToRead) {
  // With no lines to open, even a limit of 0 is no shortfall.
  EXPECT_EQ(pty_limit::Shortfall(0, "a run", Limits("pty_limit_none", 0, 0)),
            "");
  // This folder is not created here, so there is no max or nr to compare with, and the result is
  // empty, not an error.
  EXPECT_EQ(pty_limit::Shortfall(10, "a run", ::testing::TempDir() + "nowhere"),
            "");
}

}  // namespace
