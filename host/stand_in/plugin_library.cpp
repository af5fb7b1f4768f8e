/*
 * Opens a plug-in, resolves its entry point once in the constructor and afterwards calls through
 * the stored pointer.
 */
#include "host/stand_in/plugin_library.h"

#include <dlfcn.h>

#include <stdexcept>

namespace standin {

PluginLibrary::PluginLibrary(const std::string& path) {
  // RTLD_NOW makes unresolved functions fail here instead of at a later call.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // The C library keeps dlerror's text per thread.
    // NOLINTNEXTLINE(concurrency-mt-unsafe)
    throw std::runtime_error("cannot load plug-in " + path + ": " + dlerror());
  }
  void* entry = dlsym(handle_, "get_providers");
  if (entry == nullptr) {
    // The destructor does not run when a constructor throws, so the handle must be closed here.
    dlclose(handle_);
    throw std::runtime_error("plug-in " + path + " has no get_providers");
  }
  get_providers_ = reinterpret_cast<GetProvidersFn>(entry);
}

PluginLibrary::~PluginLibrary() { dlclose(handle_); }

Providers PluginLibrary::GetProviders() const { return get_providers_(); }

std::unique_ptr<SMDSPDevice> CreateDevice(const Providers& providers) {
  for (const auto& provider : providers) {
    // The cast yields null for providers of other kinds, which are skipped.
    if (auto* maker =
            dynamic_cast<const SMDSPDeviceProvider*>(provider.get())) {
      return std::unique_ptr<SMDSPDevice>(maker->create());
    }
  }
  return nullptr;
}

}  // namespace standin
