// The temperature and humidity sensor device.
#pragma once

#include <memory>
#include <string>

#include "device/general_temp_humid_data.h"
#include "device/snapshot_shape.h"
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
  // text-line records and their parse.
  float NewTemperature(const acquisition::SensorVersion& sensor) const;
  float SpikeFiltered(const acquisition::SensorVersion& sensor,
                      float temperature);
  int TwoStepAnswer(const acquisition::SensorVersion& sensor,
                    unsigned int count);

  // A two-step sensor's temperature, held until its humidity answer
  // completes the round.
  float two_step_temperature_ = 0.0f;

  // Where the text-line sensor's byte stream stands. The record being read
  // is held in the host's rx_buf_.
  enum class TextStage : unsigned char {
    kBetweenRecords,  // nothing held: bytes up to the next "T" start nothing
    kFirstLine,       // the record's first line, held without its line feed
    kLaterLines,      // the lines joined to it, each with its line feed
    kDroppedLine,     // the rest of an overflowed line, through its line feed
  };
  struct TextFields;
  bool HoldTextBytes(const unsigned char* begin, const unsigned char* end);
  bool EndTextLine();
  bool TextLineComplete() const;
  TextFields TextFieldsOf(const std::string& line);
  bool ParseTextLine(const std::string& line, const TextFields& fields);

  TextStage text_stage_ = TextStage::kBetweenRecords;
  // The record's text as it is parsed (its buffer kept from line to line).
  std::string text_line_;

  // The snapshot's own members, found by name when the snapshot had the
  // shape recorded beside them (device/json_snapshot.cpp).
  Json::Value* snapshot_temperature_ = nullptr;
  Json::Value* snapshot_humidity_ = nullptr;
  Json::Value* snapshot_update_time_ = nullptr;
  SnapshotShape snapshot_members_shape_;
  bool snapshot_members_known_ = false;
};
