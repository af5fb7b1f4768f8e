// The reading record of a temperature and humidity sensor: published to the
// host, saved to history and restored from the cache as these 19 raw bytes.
#pragma once

#include <cstddef>
#include <cstdint>

#include "host/packed_time.h"

#pragma pack(push, 1)
struct GeneralTempHumid_Data_t {
  uint32_t data_id;        // the device's data id
  float temperature;       // °C, after calibration
  float humidity;          // %RH, after calibration
  PackedTime update_time;  // local time at which the round completed
};
#pragma pack(pop)

static_assert(sizeof(float) == 4, "IEEE 754 single expected");
static_assert(sizeof(GeneralTempHumid_Data_t) == 19, "record is 19 bytes");
static_assert(offsetof(GeneralTempHumid_Data_t, data_id) == 0, "layout");
static_assert(offsetof(GeneralTempHumid_Data_t, temperature) == 4, "layout");
static_assert(offsetof(GeneralTempHumid_Data_t, humidity) == 8, "layout");
static_assert(offsetof(GeneralTempHumid_Data_t, update_time) == 12, "layout");
