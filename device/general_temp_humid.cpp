/*
 * Gives each new device its model name and 9600 baud.
 */
#include "device/general_temp_humid.h"

#include "device/model.h"

GeneralTempHumid::GeneralTempHumid() {
  device_type_ = device_model::kModelName;
  baud_rate_ = 9600;
}

GeneralTempHumid::~GeneralTempHumid() = default;
