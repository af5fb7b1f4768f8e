// The types the plug-in shares with its host hold no time_t and no off_t:
// their layout is the same whether the host is built with 64-bit time and
// file offsets, as this build is, or with the C library's defaults.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <ctime>

#include "tests/arm/host_layout.h"

namespace {

TEST(HostLayout, SameWithTheDefaultTimeAndOffsets) {
  // On a 32-bit target the other unit really sees the 32-bit types, or the
  // comparison below would compare a layout with itself.
  if (sizeof(void*) == 4) {
    EXPECT_EQ(host_layout::DefaultTimeSize(), 4u);
    EXPECT_EQ(host_layout::DefaultOffsetSize(), 4u);
  }
  EXPECT_EQ(sizeof(std::time_t), 8u);
  EXPECT_EQ(sizeof(off_t), 8u);

  const std::vector<host_layout::Row> built = host_layout::AsBuilt();
  const std::vector<host_layout::Row> other =
      host_layout::WithDefaultTimeAndOffsets();
  ASSERT_EQ(built.size(), other.size());
  for (size_t i = 0; i < built.size(); ++i) {
    ASSERT_EQ(built[i].what, other[i].what);
    EXPECT_EQ(built[i].value, other[i].value) << built[i].what;
  }
}

}  // namespace
