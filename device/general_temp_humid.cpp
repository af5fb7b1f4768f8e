#include "device/general_temp_humid.h"

GeneralTempHumid::GeneralTempHumid()
    : temperature_pattern_(R"(Te:(.)(\d+\.\d+)C)"),
      humidity_pattern_(R"(Hu:(\d+\.\d+)%)") {
  device_type_ = "general_temp_humid";
  baud_rate_ = 9600;
}

GeneralTempHumid::~GeneralTempHumid() = default;

// The record layer is instantiated once, for this device.
template class UniDataDevice<GeneralTempHumid_Data_t, SPModbus, 5185>;
