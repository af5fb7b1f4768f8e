/*
 * Builds a new list and a new provider on every call, keeping neither.
 */
#include "plugin/get_providers.h"

#include "plugin/general_temp_humid_provider.h"

std::vector<std::shared_ptr<Provider>> get_providers() {
  std::vector<std::shared_ptr<Provider>> providers;
  providers.push_back(std::make_shared<GeneralTempHumidProvider>());
  return providers;
}
