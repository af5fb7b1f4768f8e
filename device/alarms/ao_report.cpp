// Analog change reporting.
#include "device/general_temp_humid.h"

template <typename Data, typename Protocol, int TypeId>
bool UniDataDevice<Data, Protocol, TypeId>::CheckAOReport(const std::string&,
                                                          const std::string&,
                                                          float) {
  return false;
}

template bool GeneralTempHumidBase::CheckAOReport(const std::string&,
                                                  const std::string&, float);
