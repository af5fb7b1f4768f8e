// The sensor's own settings keys.
#include "device/general_temp_humid.h"

bool GeneralTempHumid::InitSetting(const Json::Value& settings) {
  data_.data_id = DataId();
  return GeneralTempHumidBase::InitSetting(settings);
}
