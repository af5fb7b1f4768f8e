// The plug-in's one exported entry point.
#pragma once

#include <memory>
#include <vector>

#include "host/provider.h"

// Hands the host a list holding one new provider of this plug-in's devices.
// The host looks the entry point up by its plain name, so it has C linkage
// although it returns a C++ type: host and plug-in share one standard library.
#if defined(__clang__)
#pragma clang diagnostic push
#pragma clang diagnostic ignored "-Wreturn-type-c-linkage"
#endif
extern "C" __attribute__((visibility("default")))
std::vector<std::shared_ptr<Provider>>
get_providers();
#if defined(__clang__)
#pragma clang diagnostic pop
#endif
