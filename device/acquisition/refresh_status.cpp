// One poll of the sensor.
#include "device/general_temp_humid.h"

int GeneralTempHumid::RefreshStatus() {
  if (sim_) {
    RoundDone();
    return 0;
  }
  SMDSPDevice::RefreshStatus();
  return 1;
}
