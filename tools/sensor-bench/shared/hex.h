// Bytes as the bench's files write them: hex pairs separated by spaces,
// "01 03 04 19 64".
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace bench {

std::string HexOf(const uint8_t* data, size_t len);

// "01 03 0a" (spaces optional) as bytes; throws std::invalid_argument for a
// character that is no hex digit or an odd number of digits.
std::string BytesFromHex(const std::string& hex);

}  // namespace bench
