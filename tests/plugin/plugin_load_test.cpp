// The plug-in as a host loads it: dlopen, get_providers, create(), and the
// device driven only through its virtual operations.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

#include <json/value.h>

#include "device/general_temp_humid_data.h"
#include "host/sp_modbus.h"
#include "tests/support/loaded_plugin.h"

namespace {

// Every test loads the plug-in anew and takes providers or devices from it. A device given its id
// by Init accepts the raw bytes of a record through LoadFromCache, and the host's call log then
// shows what it sent and saved. The last test points the process's standard output at a temporary
// file, so that the text of a round can be compared whole. The LoadedPlugin is declared first in
// each test, so whatever came from the library is destroyed before it.
TEST(PluginLoad, EachCallGivesOneFreshProvider) {
  LoadedPlugin plugin;
  const standin::Providers again = plugin.library.GetProviders();
  ASSERT_EQ(plugin.providers.size(), 1u);
  ASSERT_EQ(again.size(), 1u);
  EXPECT_NE(plugin.providers[0].get(), again[0].get());
  // A count of 1 means the library holds no reference of its own: dropping the list destroys the
  // provider.
  EXPECT_EQ(plugin.providers[0].use_count(), 1);
  EXPECT_EQ(again[0].use_count(), 1);
  EXPECT_NE(dynamic_cast<const SMDSPDeviceProvider*>(plugin.providers[0].get()),
            nullptr);
}

TEST(PluginLoad, DevicesAreModbusDevicesOfTheirType) {
  LoadedPlugin plugin;
  auto device = plugin.NewDevice();
  ASSERT_NE(device, nullptr);
  EXPECT_EQ(device->DeviceType(), "general_temp_humid");
  EXPECT_NE(dynamic_cast<SPModbus*>(device.get()), nullptr);
  EXPECT_TRUE(device->IsSupportDevice("general_temp_humid"));
}

TEST(PluginLoad, DevicesOfOneProviderShareNothing) {
  LoadedPlugin plugin;
  auto first = plugin.NewDevice();
  auto second = plugin.NewDevice();
  ASSERT_NE(first.get(), second.get());
  first->Init({}, 1, Json::Value());
  second->Init({}, 2, Json::Value());

  GeneralTempHumid_Data_t record{};
  // Id 11 matches neither device, so the DataId checks below also show that a loaded record leaves
  // the device's own id alone.
  record.data_id = 11;
  record.temperature = 30.0f;
  std::string bytes(reinterpret_cast<const char*>(&record), sizeof record);
  EXPECT_TRUE(first->LoadFromCache(bytes));

  EXPECT_EQ(first->host_private().CallsNamed("SendSP").size(), 1u);
  EXPECT_TRUE(second->host_private().calls.empty());
  // With no round of its own, the second device refuses the query instead of serving the first
  // one's 30.0.
  EXPECT_THROW(second->Get_Value(0, "value"), std::out_of_range);
  EXPECT_EQ(first->DataId(), 1u);
  EXPECT_EQ(second->DataId(), 2u);
}

TEST(PluginLoad, CachedRecordIsPublishedThroughTheVirtualOperations) {
  LoadedPlugin plugin;
  std::unique_ptr<SMDSPDevice> device = plugin.NewDevice();
  VDeviceInterface& host_view = *device;

  GeneralTempHumid_Data_t record{};
  record.data_id = 5;
  record.temperature = 23.5f;
  record.humidity = 45.5f;
  EXPECT_TRUE(host_view.LoadFromCache(
      reinterpret_cast<const unsigned char*>(&record), sizeof record));
  // One byte short is refused, and the single SendSP and SaveDeviceHistory below show that it
  // published and saved nothing.
  EXPECT_FALSE(host_view.LoadFromCache(
      reinterpret_cast<const unsigned char*>(&record), sizeof record - 1));

  const auto sent = device->host_private().CallsNamed("SendSP");
  ASSERT_EQ(sent.size(), 1u);
  GeneralTempHumid_Data_t published;
  ASSERT_EQ(sent[0].bytes.size(), sizeof published);
  std::memcpy(&published, sent[0].bytes.data(), sizeof published);
  EXPECT_EQ(+published.data_id, 5u);
  EXPECT_EQ(+published.temperature, 23.5f);
  EXPECT_EQ(+published.humidity, 45.5f);
  EXPECT_EQ(device->host_private().CallsNamed("SaveDeviceHistory").size(), 1u);
}

// What a host sees of the device's informational lines: the plug-in writes
// them to the process's standard output, the lines of a round flushed by the
// time the round returns.
class StandardOutputToFile {
 public:
  StandardOutputToFile() {
    // Text buffered earlier must leave for the real output first, or it would land in the file.
    std::fflush(stdout);
    saved_ = ::dup(STDOUT_FILENO);
    file_ = std::tmpfile();
    ::dup2(::fileno(file_), STDOUT_FILENO);
  }
  ~StandardOutputToFile() { Restore(); }

  // What reached the file so far, without flushing anything first.
  std::string Written() const {
    std::string text;
    // After dup2 the file and standard output share one offset, so rewinding moves the write
    // position too; reading to the end puts it back.
    std::rewind(file_);
    char buffer[512];
    for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file_)) > 0;) {
      text.append(buffer, n);
    }
    return text;
  }

  void Restore() {
    // The test restores early and the destructor calls this again; -1 makes the second call do
    // nothing.
    if (saved_ < 0) return;
    std::fflush(stdout);
    ::dup2(saved_, STDOUT_FILENO);
    ::close(saved_);
    saved_ = -1;
  }

 private:
  int saved_ = -1;
  std::FILE* file_ = nullptr;
};

TEST(PluginLoad, RoundLinesReachStandardOutputFlushed) {
  LoadedPlugin plugin;
  auto device = plugin.NewDevice();
  device->Init({}, 5, Json::Value());
  Json::Value settings;
  settings["appSetting"]["b_mode"] = 4;  // no mode-specific passes

  StandardOutputToFile output;
  ASSERT_TRUE(device->InitSetting(settings));
  const GeneralTempHumid_Data_t record{5, 21.0f, 40.0f, {}};
  ASSERT_TRUE(device->LoadFromCache(
      reinterpret_cast<const unsigned char*>(&record), sizeof record));
  // Read before Restore, whose fflush would hide a line that the round left unflushed.
  const std::string written = output.Written();
  output.Restore();

  EXPECT_EQ(written,
            "GeneralTempHumid signal_index:0\n"
            "InitSetting 5 b_mode_:4\n"
            "General Temp Humid b_mode:4\n"
            "rvSize is 0\n");
}

}  // namespace
