// Arbitrary JSON text as a device's settings, read by InitSetting in every
// reporting mode; a round then runs on whatever the settings configured. The
// input's first byte picks the mode the device has before its settings are
// read ("1" the first of kModes, and so on), the rest is the JSON text. Only
// the JSON library's and the INI reader's own errors may leave InitSetting,
// and a device whose settings were read (or refused) still completes rounds.
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>

#include <json/reader.h>
#include <json/value.h>
#include <boost/property_tree/exceptions.hpp>

#include "fuzz/fuzz_support.h"
#include "tests/support/scratch_site_folder.h"

namespace {

// The reporting modes, set before the settings are read: a "b_mode" key in
// the text overrides it.
constexpr int kModes[] = {1, 2, 3, 5, 0, 4, -1};
constexpr uint32_t kDataId = 77;

// Reads the settings; false when one of the documented errors left.
bool ReadSettings(DeviceProbe& device, const Json::Value& settings) {
  try {
    return device.InitSetting(settings);
  } catch (const Json::Exception&) {
  } catch (const boost::property_tree::ptree_error&) {
  } catch (...) {
    fuzz::Require(false, "only the JSON and INI readers' errors leave");
  }
  return false;
}

void SettingsInMode(const Json::Value& settings, int mode) {
  DeviceProbe device;
  device.Quiet();
  device.data_id_ = kDataId;
  device.b_mode_ = mode;
  const bool read = ReadSettings(device, settings);

  const auto& calls = device.host().calls;
  const bool handed_on = !calls.empty() && calls.back().name == "InitSetting";
  fuzz::Require(read == handed_on,
                "the host's settings step runs last, and only on success");
  fuzz::Require(fuzz::TallyOf(device.host()).published == 0,
                "reading settings publishes nothing");
  if (read) {
    fuzz::Require(+device.data_.data_id == kDataId,
                  "the record carries the data id");
  }

  // A round on whatever was configured: from the cache, then a poll (which
  // in simulation is a round of its own).
  const GeneralTempHumid_Data_t cached = device.data_;
  fuzz::Tally before = fuzz::TallyOf(device.host());
  fuzz::Require(device.LoadFromCache(probe::BytesOf(cached)),
                "a whole record is taken from the cache");
  fuzz::Require(fuzz::RoundsBetween(before, fuzz::TallyOf(device.host())) == 1,
                "a cache load runs one round");
  fuzz::RequireLastRoundCarries(device.host(), device.data_);

  before = fuzz::TallyOf(device.host());
  device.RefreshStatus();
  const int rounds = fuzz::RoundsBetween(before, fuzz::TallyOf(device.host()));
  fuzz::Require(rounds == (device.sim_ ? 1 : 0),
                "a poll is a round in simulation only");
  fuzz::Require(device.pending_rules_.empty(), "a round clears its rules");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Mode 1 looks for its rule file here, and finds none. Entered with the
  // first input, so that a parent that only starts jobs keeps its folder.
  scratch::EnterSiteFolder();
  if (size == 0) return 0;
  const int mode = kModes[(data[0] - '1' + 256) % std::size(kModes)];
  ++data;
  --size;
  Json::CharReaderBuilder builder;
  const std::unique_ptr<Json::CharReader> reader(builder.newCharReader());
  const char* text = reinterpret_cast<const char*>(data);
  Json::Value settings;
  std::string errors;
  if (!reader->parse(text, text + size, &settings, &errors)) return 0;
  // The stand-in host's own link settings are not the device's to read.
  if (settings.isObject()) settings.removeMember("link");
  SettingsInMode(settings, mode);
  return 0;
}
