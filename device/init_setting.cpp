// The sensor's own settings keys, then the record layer's: the reporting
// mode and its alarm configuration, and the host's Modbus settings.
#include "config/app_settings.h"
#include "device/diagnostic_texts.h"
#include "device/general_temp_humid.h"

bool GeneralTempHumid::InitSetting(const Json::Value& settings) {
  const bool sim_given = config::ReadSensorSettings(
      settings, {version_, adjust_, signal_index_, a_, b_, ta_, tb_, sim_});
  // The reading every simulated round publishes.
  if (sim_given && sim_) {
    data_.temperature = 24.5f;
    data_.humidity = 36.0f;
  }
  data_.data_id = DataId();
  SayNumbered(diagnostic_texts::kSignalIndex, signal_index_,
              diagnostics::Flush::kBuffered);
  return GeneralTempHumidBase::InitSetting(settings);
}
