// A device of the loaded plug-in, driven only through its virtual operations
// from its settings to a published record.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include <json/value.h>

#include "device/general_temp_humid_data.h"
#include "host/sp_modbus.h"
#include "tests/support/device_probe.h"
#include "tests/support/json_text.h"
#include "tests/support/loaded_plugin.h"

namespace {

struct PluginRoundTest : ::testing::Test {
  // Members are destroyed in reverse order, so plugin must stay declared before device: the
  // device's destructor then runs while plugin still exists.
  LoadedPlugin plugin;
  std::unique_ptr<SMDSPDevice> device = plugin.NewDevice();

  void SetUp() override { ASSERT_NE(device, nullptr); }

  void Configure(const std::string& app_setting) {
    device->Init({}, 77, Json::Value());
    ASSERT_TRUE(
        device->InitSetting(settings_json::WithAppSetting(app_setting)));
    // Setup calls are logged too; clearing them lets a test count just the calls of its own round.
    device->host_private().ClearCalls();
  }
  // The chunk is taken by value because process wants a mutable buffer, which a string literal
  // cannot give.
  int Receive(std::string chunk) {
    return device->process(reinterpret_cast<unsigned char*>(chunk.data()),
                           static_cast<unsigned int>(chunk.size()));
  }
  // ASSERT_EQ works only in functions returning void, so the count is checked with EXPECT_EQ and a
  // missing record is replaced by a default one instead of indexing an empty list.
  GeneralTempHumid_Data_t OnlyPublished() {
    const auto sent = device->host_private().CallsNamed("SendSP");
    EXPECT_EQ(sent.size(), 1u);
    return sent.empty() ? GeneralTempHumid_Data_t{}
                        : probe::RecordOf(sent[0].bytes);
  }
};

TEST_F(PluginRoundTest, RegisterSensorFromSettingsToRecord) {
  // Numbers and quoted numbers are mixed to show that the settings accept both forms.
  Configure(R"({"version":"9","adjust":"0.5","ta":2,"tb":"1","a":"0.5","b":2,)"
            R"("b_mode":4})");
  EXPECT_EQ(device->RefreshStatus(), 1);
  const auto request =
      device->host_private().CallsNamed("modbus_read_registers");
  ASSERT_EQ(request.size(), 1u);
  EXPECT_EQ(request[0].args["start"].asInt(), 2);
  EXPECT_EQ(request[0].args["count"].asInt(), 2);

  // deliver_registers is reached through SPModbus, so the cast also checks that the plug-in's
  // device derives from it.
  auto* modbus = dynamic_cast<SPModbus*>(device.get());
  ASSERT_NE(modbus, nullptr);
  // Sign and magnitude in tenths: 0x8064 is the sign bit plus 100, giving -10.0, and 455 gives
  // 45.5.
  const uint16_t answer[] = {0x8064, 455};
  EXPECT_EQ(modbus->deliver_registers(SPModbus::HOLDING_REGISTERS, answer, 2),
            0);

  const auto record = OnlyPublished();
  EXPECT_EQ(+record.data_id, 77u);
  EXPECT_EQ(+record.temperature, -18.0f) << "(-10 + 0.5) * 2 + 1";
  EXPECT_EQ(+record.humidity, 24.75f) << "45.5 * 0.5 + 2";
  EXPECT_EQ(device->host_private().CallsNamed("SaveDeviceHistory").size(), 1u);
}

TEST_F(PluginRoundTest, TextLineSensorFromSettingsToRecord) {
  // Calibration settings do not touch the text sensor's readings.
  Configure(R"({"version":8,"adjust":"1","ta":"2","a":"3","b_mode":"4"})");
  EXPECT_EQ(device->RefreshStatus(), 1);
  EXPECT_EQ(
      device->host_private().CallsNamed("modbus_read_input_registers").size(),
      1u);

  // The first line brings only the temperature, so the round stays open and the result is 1. The
  // humidity line completes it with 0, and one record must hold both values.
  EXPECT_EQ(Receive("\r\nTe:+21.5C\r\n"), 1);
  EXPECT_EQ(Receive("Hu:40.5%\r\n"), 0);
  const auto record = OnlyPublished();
  EXPECT_EQ(+record.data_id, 77u);
  EXPECT_EQ(+record.temperature, 21.5f);
  EXPECT_EQ(+record.humidity, 40.5f);
  EXPECT_TRUE(device->host_private().CallsNamed("process").empty())
      << "text lines never reach the Modbus layer";
}

}  // namespace
