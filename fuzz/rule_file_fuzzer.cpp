// Arbitrary text as the rule file a mode-1 device finds in its site folder.
// Only the INI reader's errors may leave InitSetting; a file that was read
// gives [AI] rows, and the round then checks exactly the rows that name a
// numeric snapshot value.
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <json/value.h>
#include <boost/property_tree/exceptions.hpp>

#include "fuzz/fuzz_support.h"
#include "tests/support/scratch_site_folder.h"

namespace {

constexpr uint32_t kDataId = 77;
constexpr char kRuleFile[] = "ini/77.ini";
// The snapshot's numeric members.
constexpr const char* kSnapshotValues[] = {"温度", "湿度"};
// The threshold checks every mode-1 round makes before the rule rows.
constexpr int kFixedChecks = 6;

bool NamesSnapshotValue(const std::string& key) {
  for (const char* name : kSnapshotValues) {
    if (key == name) return true;
  }
  return false;
}

int CountCalls(const HostPrivate& host, const char* name) {
  int count = 0;
  for (const auto& call : host.calls) count += call.name == name ? 1 : 0;
  return count;
}

bool ReadRuleFile(DeviceProbe& device) {
  try {
    return device.InitSetting(Json::Value(Json::objectValue));
  } catch (const boost::property_tree::ptree_error&) {
  } catch (...) {
    fuzz::Require(false, "only the INI reader's errors leave");
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Entered with the first input, so that a parent that only starts jobs
  // keeps its folder.
  static const bool site_ready = [] {
    scratch::EnterSiteFolder();
    return std::filesystem::create_directories("ini");
  }();
  (void)site_ready;
  // A new file each time: truncating one that was just written makes the
  // file system write it out first, which would cost more than the input.
  std::error_code ignored;
  std::filesystem::remove(kRuleFile, ignored);
  std::ofstream(kRuleFile, std::ios::binary)
      .write(reinterpret_cast<const char*>(data),
             static_cast<std::streamsize>(size));

  fuzz::ReusedDevice reused;
  DeviceProbe& device = reused.device();
  device.data_id_ = kDataId;
  const bool read = ReadRuleFile(device);
  const auto& calls = device.host().calls;
  fuzz::Require(read == (!calls.empty() && calls.back().name == "InitSetting"),
                "the host's settings step runs last, and only on success");
  if (read) {
    fuzz::Require(!device.ai_rule_map_.empty(), "a read file has [AI] rows");
  }

  int checked_rows = 0;
  for (const auto& [key, signal] : device.ai_rule_map_) {
    fuzz::Require(signal.first.find(',') == std::string::npos,
                  "a signal id ends at the first comma");
    if (NamesSnapshotValue(key) && signal.first.size() >= 9) ++checked_rows;
  }

  device.host().ClearCalls();
  fuzz::Require(device.LoadFromCache(probe::BytesOf(device.data_)),
                "a whole record is taken from the cache");
  fuzz::Require(fuzz::RoundsBetween({}, fuzz::TallyOf(device.host())) == 1,
                "a cache load runs one round");
  fuzz::Require(CountCalls(device.host(), "CheckThreshold") ==
                    kFixedChecks + checked_rows,
                "one threshold check per row naming a snapshot value");
  for (const char* name : kSnapshotValues) {
    fuzz::Require(device.json_data_[name].isNumeric(),
                  "the snapshot keeps its values beside the rows' keys");
  }
  return 0;
}
