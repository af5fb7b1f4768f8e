// The bench config a scan writes or extends with the sensors it found. An
// existing file is read as LoadConfig reads it (and refused as it refuses
// it) before the scan starts. New sensors take data ids after the highest in
// the file, or from --first-data-id on, past any in use; a slave already in
// the file on the same line keeps its entry, unless that entry is unsettled:
// then the new one replaces it under its data id. The file is written whole
// beside itself and renamed over it; the one before is kept as FILE.bak.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <json/value.h>

#include "tools/sensor-bench/shared/bench_config.h"

namespace bench {

// JSON as a scan writes it: pretty-printed for the file, else one line;
// numbers to 15 significant digits, so that 0.4 reads 0.4.
std::string ScannedJson(const Json::Value& value, bool pretty);

class ScannedConfig {
 public:
  // `path` empty: no file, the entries are only numbered (from
  // `first_data_id`, else 1). Throws UsageError for a file LoadConfig
  // refuses, or a folder it cannot be written in.
  ScannedConfig(std::string path, std::optional<unsigned int> first_data_id);

  enum class Placement {
    kAdded,    // a new entry
    kSettled,  // replaced an unsettled entry of the same slave
    kKept,     // the slave's entry was there and is settled
  };
  struct Placed {
    Placement placement;
    unsigned int data_id;
  };

  // Places `entry` (its data id set here) and says where it went.
  Placed Place(DeviceEntry& entry);

  // Writes the file, entries in data id order. Throws std::runtime_error
  // naming the file and the system's reason.
  void Write() const;

  const std::string& path() const { return path_; }

 private:
  bool InUse(unsigned int data_id) const;

  std::string path_;
  bool existed_ = false;
  std::vector<Json::Value> entries_;  // as read, or as placed
  unsigned long long next_id_ = 1;
};

}  // namespace bench
