#include "config/threshold_settings.h"

namespace config {

void ReadCodedAlarms(const Json::Value&, unsigned int,
                     std::map<std::string, int>&, std::map<std::string, float>&,
                     std::map<std::string, std::string>&,
                     std::map<std::string, std::string>&) {}

void ReadThresholdMaps(const Json::Value&, const ThresholdMaps& maps) {
  for (ThresholdMap* map : maps) map->clear();
}

}  // namespace config
