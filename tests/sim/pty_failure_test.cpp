// The reason given when no pseudo-terminal can be had, with the kernel's
// counts read from a folder the test writes instead of the machine's.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "tools/sensor-sim/pty_failure.h"

namespace {

using sensor_sim::PtyCounts;
using sensor_sim::PtyOpenFailure;
using sensor_sim::ReadPtyCounts;

TEST(PtyOpenFailure, NamesTheShortageOnlyWhenTheKernelHasNoneLeft) {
  struct Case {
    int error;
    std::optional<PtyCounts> counts;
    std::string expected;
  };
  const Case kCases[] = {
      {ENOSPC, PtyCounts{4096, 4096},
       "no free pseudo-terminal (4096 of 4096 in use)"},
      // A container's share runs out before the machine's limit.
      {ENOSPC, PtyCounts{3072, 4096},
       "no free pseudo-terminal (3072 of 4096 in use)"},
      {ENOSPC, std::nullopt, "no free pseudo-terminal"},
      // Out of file descriptors is another cause, whatever the counts say.
      {EMFILE, PtyCounts{4096, 4096}, std::strerror(EMFILE)},
      {EACCES, std::nullopt, std::strerror(EACCES)},
  };
  for (const Case& c : kCases) {
    EXPECT_EQ(PtyOpenFailure(c.error, c.counts), c.expected) << c.expected;
  }
}

class PtyCountsFolder : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(folder_ + "/" + name) << text;
  }
  const std::string folder_ = [] {
    std::string path = ::testing::TempDir() + "pty_counts";
    std::filesystem::remove_all(path);
    std::filesystem::create_directories(path);
    return path;
  }();
};

TEST_F(PtyCountsFolder, ReadsTheKernelsTwoCounts) {
  Write("nr", "17\n");
  Write("max", "4096\n");
  const std::optional<PtyCounts> counts = ReadPtyCounts(folder_);
  ASSERT_TRUE(counts);
  EXPECT_EQ(counts->in_use, 17);
  EXPECT_EQ(counts->limit, 4096);
}

TEST_F(PtyCountsFolder, KnowsNothingWithoutBothCounts) {
  Write("nr", "17\n");
  EXPECT_FALSE(ReadPtyCounts(folder_)) << "no max";
  Write("max", "unlimited\n");
  EXPECT_FALSE(ReadPtyCounts(folder_)) << "max not a number";
}

TEST(PtyCounts, AreTheMachinesByDefault) {
  const std::optional<PtyCounts> counts = ReadPtyCounts();
  ASSERT_TRUE(counts) << "the kernel's counts of pseudo-terminals";
  EXPECT_GT(counts->limit, 0);
  EXPECT_GE(counts->in_use, 0);
}

}  // namespace
