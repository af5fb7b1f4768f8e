#include "tools/sensor-bench/commands/plugin_path.h"

#include <system_error>

// Set by the build: the plug-in's file name and, relative to the folder that
// holds the executable, the build tree's and the package's plug-in folders.
#ifndef GTH_PLUGIN_FILE_NAME
#error "GTH_PLUGIN_FILE_NAME must name the plug-in's file"
#endif
#ifndef GTH_BUILD_TREE_PLUGIN_DIR
#error "GTH_BUILD_TREE_PLUGIN_DIR must give the build tree's plug-in folder"
#endif
#ifndef GTH_PACKAGE_PLUGIN_DIR
#error "GTH_PACKAGE_PLUGIN_DIR must give the package's plug-in folder"
#endif

namespace bench {

namespace fs = std::filesystem;

fs::path PluginBeside(const fs::path& executable) {
  const fs::path bin = executable.parent_path();
  const fs::path built =
      (bin / GTH_BUILD_TREE_PLUGIN_DIR / GTH_PLUGIN_FILE_NAME)
          .lexically_normal();
  const fs::path packaged =
      (bin / GTH_PACKAGE_PLUGIN_DIR / GTH_PLUGIN_FILE_NAME).lexically_normal();
  std::error_code error;
  return fs::is_regular_file(built, error) ? built : packaged;
}

std::string DefaultPluginPath() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return GTH_PLUGIN_FILE_NAME;
  return PluginBeside(self).string();
}

}  // namespace bench
