// The sizes and alignments of the host framework's types, and the offsets
// of their public members, as two translation units see them: one built
// like the rest of this build, one with the C library's default time_t and
// off_t (on 32-bit targets the 32-bit ones). A host built either way must
// lay out every type it shares with the plug-in alike.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace host_layout {

struct Row {
  std::string what;
  std::size_t value;
};

std::vector<Row> AsBuilt();
std::vector<Row> WithDefaultTimeAndOffsets();

// sizeof(time_t) and sizeof(off_t) in the unit of WithDefaultTimeAndOffsets.
std::size_t DefaultTimeSize();
std::size_t DefaultOffsetSize();

}  // namespace host_layout
