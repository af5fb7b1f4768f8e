// Where sensor-bench looks for the plug-in when no --plugin is given: beside
// its own executable, in the build tree or in the installed package, found
// at run time so that a tool never loads a plug-in from where it was built.
#pragma once

#include <filesystem>
#include <string>

namespace bench {

// The plug-in that belongs with the executable `executable`: the build
// tree's (lib/ next to bin/) when that file exists, else the package's
// (../lib/<multiarch>/general-temp-humid/plugins/ from /usr/bin). When neither
// exists, the package's, so that the load error names where it was expected.
std::filesystem::path PluginBeside(const std::filesystem::path& executable);

// PluginBeside for the running program, whose path /proc/self/exe gives;
// just the plug-in's file name, for the dynamic linker's search, when that
// path cannot be read.
std::string DefaultPluginPath();

}  // namespace bench
