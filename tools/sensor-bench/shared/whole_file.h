// A file the bench writes for someone to keep (a report's page, a site's
// config): whole or not at all. The bytes go to a file beside it, reach the
// disk and are renamed over it, so that a full disk or a killed process
// leaves the file before as it was, never a cut one.
#pragma once

#include <string>

namespace bench {

// Writes `bytes` to `path` so. A link stays a link (the file it names is
// replaced) and a replaced file keeps its mode; a path that is no regular
// file (a device, a pipe) is written in place. With `backup`, the file
// before, if any, is kept as `backup` first. Throws std::runtime_error
// "cannot write WHAT PATH: <the system's reason>".
void WriteWholeFile(const std::string& path, const std::string& bytes,
                    const std::string& what, const std::string& backup = "");

}  // namespace bench
