// Loads a device plug-in the way the controller's host process does: dlopen,
// then its one entry point `get_providers`.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "host/provider.h"
#include "host/smd_sp_device.h"

namespace standin {

using Providers = std::vector<std::shared_ptr<Provider>>;

class PluginLibrary {
 public:
  // Throws std::runtime_error naming the cause when the library cannot be
  // loaded or has no entry point.
  explicit PluginLibrary(const std::string& path);
  // Unloads the library: every provider and device it made must be gone.
  ~PluginLibrary();

  PluginLibrary(const PluginLibrary&) = delete;
  PluginLibrary& operator=(const PluginLibrary&) = delete;

  Providers GetProviders() const;

 private:
  using GetProvidersFn = Providers (*)();
  void* handle_ = nullptr;
  GetProvidersFn get_providers_ = nullptr;
};

// A new device from the first provider that makes serial-port devices, or
// nullptr when there is none.
std::unique_ptr<SMDSPDevice> CreateDevice(const Providers& providers);

}  // namespace standin
