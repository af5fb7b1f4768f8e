// Arbitrary text as the rule file a mode-1 device finds in its site folder.
// Only the INI reader's errors may leave InitSetting; a file that was read
// gives [AI] rows, and the round then checks exactly the rows that name a
// numeric snapshot value.
#include <cstdint>
#include <filesystem>
#include <string>

#include <fcntl.h>
#include <unistd.h>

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

int CountOf(const HostPrivate& host, const char* name) {
  const auto found = host.call_counts.find(name);
  return found == host.call_counts.end() ? 0 : found->second;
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

// Writes the input as the rule file. The file is made once, in the site
// folder entered with the first input (so that a parent that only starts
// jobs keeps its folder), and rewritten in place: a new file for every input
// costs the file system a creation and a removal, and cutting a file to
// nothing makes it write the file out when it is next closed.
void WriteRuleFile(const uint8_t* data, size_t size) {
  static const int file = [] {
    scratch::EnterSiteFolder();
    std::filesystem::create_directories("ini");
    return ::open(kRuleFile, O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
  }();
  fuzz::Require(file >= 0, "the rule file can be written");
  size_t written = 0;
  while (written < size) {
    const ssize_t n = ::pwrite(file, data + written, size - written,
                               static_cast<off_t>(written));
    fuzz::Require(n > 0, "the rule file takes the input");
    written += static_cast<size_t>(n);
  }
  fuzz::Require(::ftruncate(file, static_cast<off_t>(size)) == 0,
                "the rule file ends where the input does");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  WriteRuleFile(data, size);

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

  // The round's calls are counted only: their log would cost more than the
  // round.
  device.host().ClearCalls();
  device.host().record_calls = false;
  fuzz::Require(device.LoadFromCache(probe::BytesOf(device.data_)),
                "a whole record is taken from the cache");
  fuzz::Require(fuzz::RoundsBetween({}, fuzz::TallyOf(device.host())) == 1,
                "a cache load runs one round");
  fuzz::Require(
      CountOf(device.host(), "CheckThreshold") == kFixedChecks + checked_rows,
      "one threshold check per row naming a snapshot value");
  for (const char* name : kSnapshotValues) {
    fuzz::Require(device.json_data_[name].isNumeric(),
                  "the snapshot keeps its values beside the rows' keys");
  }
  return 0;
}
