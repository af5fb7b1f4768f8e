// A reading record read back from the raw bytes it travels as: what the
// host was handed with SendSP or SaveDeviceHistory, or holds in its cache.
#pragma once

#include <cstddef>
#include <cstring>
#include <optional>
#include <string>

#include "device/general_temp_humid_data.h"

// The record in `len` bytes at `data`; nothing when `len` is not the
// record's size, since those bytes are no record.
inline std::optional<GeneralTempHumid_Data_t> RecordFromBytes(const void* data,
                                                              std::size_t len) {
  if (len != sizeof(GeneralTempHumid_Data_t)) return std::nullopt;
  GeneralTempHumid_Data_t record{};
  std::memcpy(&record, data, sizeof record);
  return record;
}

inline std::optional<GeneralTempHumid_Data_t> RecordFromBytes(
    const std::string& bytes) {
  return RecordFromBytes(bytes.data(), bytes.size());
}
