// What scan takes from the plug-in's version table to settle look-alike
// versions, and the answer timeout it fits to a sensor's slowest answer.
#include <gtest/gtest.h>

#include "tools/sensor-bench/scan/scan_entry.h"
#include "tools/sensor-bench/scan/version_rows.h"

namespace {

using namespace bench;

TEST(ScanRules, TellRowsApartAsThePluginsTableHasThem) {
  EXPECT_TRUE(version_rows::IdenticalRows(3, 10));
  EXPECT_FALSE(version_rows::IdenticalRows(1, 5));
  EXPECT_FALSE(version_rows::IdenticalRows(3, 4));  // input, not holding
  EXPECT_TRUE(version_rows::ReadAlike(1, 5));
  EXPECT_TRUE(version_rows::ReadAlike(3, 10));
  EXPECT_FALSE(version_rows::ReadAlike(2, 3));    // the registers swapped
  EXPECT_FALSE(version_rows::ReadAlike(3, 4));    // another table
  EXPECT_FALSE(version_rows::ReadAlike(11, 12));  // other words first
  EXPECT_FALSE(version_rows::ReadAlike(4, 8));    // 8 prints text
  EXPECT_TRUE(version_rows::CheaperOnTheWire(1, 5));
  EXPECT_FALSE(version_rows::CheaperOnTheWire(5, 1));
  EXPECT_FALSE(version_rows::CheaperOnTheWire(3, 10));
  EXPECT_EQ(version_rows::DifferenceText(1, 5),
            "costs two requests a round and has no spike filter");
  EXPECT_EQ(version_rows::DifferenceText(5, 1),
            "costs one request a round and has a spike filter");
  EXPECT_EQ(version_rows::DifferenceText(3, 10), "");
}

TEST(ScanRules, FitTheAnswerTimeoutToTheSlowestAnswer) {
  const struct {
    double slowest_ms;
    int timeout_ms;
  } kCases[] = {
      {0, 100},     // the floor
      {40, 100},    // 2 x 40 + 20 is the floor itself
      {40.1, 110},  // rounded up to 10 ms
      {61.2, 150},  // 142.4
      {500, 1020},
  };
  for (const auto& c : kCases) {
    EXPECT_EQ(FittedTimeoutMs(c.slowest_ms), c.timeout_ms) << c.slowest_ms;
  }
}

}  // namespace
