// The built plug-in loaded with dlopen, as a host loads it.
#pragma once

#include <memory>

#include "host/stand_in/host_private.h"
#include "host/stand_in/plugin_library.h"

#ifndef GTH_PLUGIN_PATH
#error "GTH_PLUGIN_PATH must name the built plug-in"
#endif

struct LoadedPlugin {
  standin::PluginLibrary library{GTH_PLUGIN_PATH};
  standin::Providers providers = library.GetProviders();

  std::unique_ptr<SMDSPDevice> NewDevice() const {
    return standin::CreateDevice(providers);
  }
};
