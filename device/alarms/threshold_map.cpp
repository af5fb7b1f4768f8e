// Threshold maps with hysteresis.
#include "device/general_temp_humid.h"

template <typename Data, typename Protocol, int TypeId>
void UniDataDevice<Data, Protocol, TypeId>::CheckSignalThresholdMap(
    std::map<std::string, threshold_rule>&, bool) {}

template void GeneralTempHumidBase::CheckSignalThresholdMap(
    std::map<std::string, threshold_rule>&, bool);
