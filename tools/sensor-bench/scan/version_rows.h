// What the plug-in's version table (device/acquisition/sensor_versions.h)
// says of two versions whose registers a slave answers alike: whether their
// rows are one and the same, whether the plug-in reads the same registers
// the same way for both, and what each costs on the wire a round. scan
// settles look-alike versions from these answers, never from a list of its
// own.
#pragma once

#include <string>

namespace bench::version_rows {

// Every member of the two rows but the version number is equal.
bool IdenticalRows(int a, int b);

// The plug-in reads both values from the same registers (by address, of the
// same table) with the same encoding and scale: a slave gives both the same
// reading, however the rows differ otherwise.
bool ReadAlike(int a, int b);

// Whether `a` costs less on the wire a round than `b`: fewer requests, then
// fewer bytes.
bool CheaperOnTheWire(int a, int b);

// How the plug-in treats `other` otherwise than `taken`: "costs two
// requests a round and has no spike filter"; empty when the rows are
// identical.
std::string DifferenceText(int taken, int other);

}  // namespace bench::version_rows
