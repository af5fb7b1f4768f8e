#include "device/general_temp_humid.h"

#include "device/model.h"

GeneralTempHumid::GeneralTempHumid()
    : temperature_pattern_(R"(Te:(.)(\d+\.\d+)C)"),
      humidity_pattern_(R"(Hu:(\d+\.\d+)%)") {
  device_type_ = device_model::kModelName;
  baud_rate_ = 9600;
}

GeneralTempHumid::~GeneralTempHumid() = default;
