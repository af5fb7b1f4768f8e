// A long list said short: the first few of its items, and how many more.
// Ten thousand devices on one line make one warning and one summary line,
// not thousands of each nor a line of 50 kB.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace bench {

// How many items a shortened list names.
inline constexpr std::size_t kItemsNamed = 10;

// "1, 2, 3" whole up to kItemsNamed items; beyond, the first kItemsNamed
// and "and 9990 more".
std::string FirstFew(const std::vector<std::string>& items,
                     const char* separator = ", ");
std::string FirstFew(const std::vector<unsigned int>& numbers,
                     const char* separator = ", ");

// The devices of one finding after the `named` it names itself, for a
// finding said once for all: " (12 devices: also dev 3, 4, ... and 2
// more)"; empty when it names them all.
std::string AlsoDevices(const std::vector<unsigned int>& devs, size_t named);

}  // namespace bench
