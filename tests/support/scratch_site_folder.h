// A fresh empty working directory for the rest of the process, as the host's
// site folder that rule files are found under; it is removed at exit. For
// the fuzz targets and the soak, which run once per process.
#pragma once

#include <cstdlib>
#include <filesystem>
#include <string>

#include <stdlib.h>

namespace scratch {

// Enters the folder on the first call; returns its path.
inline const std::filesystem::path& EnterSiteFolder() {
  static const std::filesystem::path folder = [] {
    std::string pattern =
        (std::filesystem::temp_directory_path() / "gth-scratch-XXXXXX")
            .string();
    if (mkdtemp(pattern.data()) == nullptr) std::abort();
    std::filesystem::current_path(pattern);
    std::atexit([] {
      std::error_code ignored;
      std::filesystem::remove_all(folder, ignored);
    });
    return std::filesystem::path(pattern);
  }();
  return folder;
}

}  // namespace scratch
