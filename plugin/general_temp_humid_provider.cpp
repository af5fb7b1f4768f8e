/*
 * Each call allocates a separate device and keeps no pointer to it.
 */
#include "plugin/general_temp_humid_provider.h"

#include "device/general_temp_humid.h"

SMDSPDevice* GeneralTempHumidProvider::create() const {
  return new GeneralTempHumid();
}
