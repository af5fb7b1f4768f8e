// The temperature and humidity sensor device.
#pragma once

#include <string>

#include <boost/regex.hpp>

#include "device/general_temp_humid_data.h"
#include "device/uni_data_device.h"
#include "host/sp_modbus.h"

using GeneralTempHumidBase =
    UniDataDevice<GeneralTempHumid_Data_t, SPModbus, 5185>;
// Instantiated once, in device/uni_data_device.cpp.
extern template class UniDataDevice<GeneralTempHumid_Data_t, SPModbus, 5185>;

namespace acquisition {
struct SensorVersion;
}

class GeneralTempHumid : public GeneralTempHumidBase {
 public:
  GeneralTempHumid();
  ~GeneralTempHumid() override;

  float Get_Value(unsigned int index, const std::string& name) const override;
  bool InitSetting(const Json::Value& settings) override;
  int RefreshStatus() override;
  int process(unsigned char* buf, unsigned int len) override;
  int process_payload(SPModbus::tab_type table, unsigned int count) override;
  void RunCheckThreshold() override;
  void GenJsonData() override;

 protected:
  int version_ = 1;
  int spike_count_ = 0;
  float adjust_ = 0.0f;
  bool sim_ = false;
  int signal_index_ = 0;
  float a_ = 1.0f;
  float ta_ = 1.0f;
  float b_ = 0.0f;
  float tb_ = 0.0f;

 private:
  // Acquisition (device/acquisition): the calibrated temperature of an
  // answer and its spike filter; the two answers of a two-step sensor; the
  // text-line buffer and its parse.
  float NewTemperature(const acquisition::SensorVersion& sensor) const;
  float SpikeFiltered(const acquisition::SensorVersion& sensor,
                      float temperature);
  int TwoStepAnswer(const acquisition::SensorVersion& sensor,
                    unsigned int count);
  bool CollectLineBytes(const unsigned char* chunk, unsigned int len);
  bool TextLineComplete() const;
  bool ParseTextLine(const std::string& line);

  // A two-step sensor's temperature, held until its humidity answer
  // completes the round.
  float two_step_temperature_ = 0.0f;

  // The text-line patterns, compiled once per device.
  boost::regex temperature_pattern_;
  boost::regex humidity_pattern_;
};
