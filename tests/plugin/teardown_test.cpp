// A host's teardown of the plug-in: every device deleted and the provider
// list dropped before the library is closed. The devices' code, their
// virtual tables and the providers' shared-pointer control blocks live in the
// library, so anything of it released after dlclose jumps into unmapped
// memory.
#include <gtest/gtest.h>

#include <dlfcn.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <json/value.h>

#include "host/stand_in/host_private.h"
#include "host/stand_in/host_tables.h"
#include "host/stand_in/plugin_library.h"
#include "host/stand_in/rtu_frame.h"
#include "tests/hardening/round_scenarios.h"
#include "tests/rtu/rtu_test_support.h"
#include "tests/support/site_folder.h"

namespace {

int Receive(SMDSPDevice& device, std::string bytes) {
  return device.process(reinterpret_cast<unsigned char*>(bytes.data()),
                        static_cast<unsigned int>(bytes.size()));
}

std::string Answer(const std::vector<uint16_t>& registers) {
  const rtu_test::Bytes frame =
      rtu_test::AnswerFrame(1, standin::rtu::kReadHoldingRegisters, registers);
  return std::string(frame.begin(), frame.end());
}

// One acquisition path as a host drives it, through the virtual operations.
struct HostPath {
  const char* app_keys;  // JSON text
  std::function<void(SMDSPDevice&)> round;
};

const std::vector<HostPath>& HostPaths() {
  static const std::vector<HostPath> paths = {
      {R"({"version":1})",
       [](SMDSPDevice& d) {
         d.RefreshStatus();
         Receive(d, Answer({6500, 4550}));
       }},
      {R"({"version":5})",
       [](SMDSPDevice& d) {
         d.RefreshStatus();
         Receive(d, Answer({6500}));
         Receive(d, Answer({4550}));
       }},
      {R"({"version":8})",
       [](SMDSPDevice& d) {
         Receive(d, "Te:+23.5C\r\n");
         Receive(d, "Hu:45.2%\r\n");
       }},
      {R"({"sim":1})", [](SMDSPDevice& d) { d.RefreshStatus(); }},
      {R"({"version":1})",
       [](SMDSPDevice& d) {
         GeneralTempHumid_Data_t record{};
         record.data_id = scenarios::kDataId;
         record.temperature = 21.5f;
         record.humidity = 40.0f;
         d.LoadFromCache(reinterpret_cast<const unsigned char*>(&record),
                         sizeof record);
       }},
  };
  return paths;
}

// Alarm levels for the fixed tables, so that every mode's pass has work.
Json::Value HostTables() {
  Json::Value tables;
  for (const char* id :
       {"211200050010", "211200040010", "211200060010", "211200070010",
        "211200030010", "017010", "017011", "017012", "017013", "017014"}) {
    tables["alarm_level"][id] = 1;
    tables["alarm_limit"][id] = 25.0;
  }
  return tables;
}

bool PluginStillLoaded() {
  void* again = dlopen(GTH_PLUGIN_PATH, RTLD_NOW | RTLD_NOLOAD);
  if (again == nullptr) return false;
  dlclose(again);
  return true;
}

class PluginTeardown : public SiteFolder {
 protected:
  void SetUp() override {
    SiteFolder::SetUp();
    scenarios::WriteRuleFile();
  }
};

// Load, make a device of every reporting mode, run rounds, query, tear down
// in the host's order, unload; again and again. Under AddressSanitizer a
// device or provider that outlived its library, or anything freed twice or
// left behind, ends the run.
TEST_F(PluginTeardown, LoadRoundsAndUnloadCyclesInTheHostsOrder) {
  constexpr int kCycles = 200;
  constexpr int kRoundsPerDevice = 3;
  const Json::Value tables = HostTables();
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    const HostPath& path = HostPaths()[cycle % HostPaths().size()];
    {
      const auto library =
          std::make_unique<standin::PluginLibrary>(GTH_PLUGIN_PATH);
      standin::Providers providers = library->GetProviders();
      std::vector<std::unique_ptr<SMDSPDevice>> devices;
      for (const scenarios::Mode& mode : scenarios::Modes()) {
        auto device = standin::CreateDevice(providers);
        ASSERT_NE(device, nullptr);
        device->Init({}, scenarios::kDataId, Json::Value());
        standin::ApplyHostTables(*device, tables);
        ASSERT_TRUE(device->InitSetting(
            scenarios::SettingsFor(mode, ParseJson(path.app_keys))));
        devices.push_back(std::move(device));
      }
      for (int round = 0; round < kRoundsPerDevice; ++round) {
        for (const auto& device : devices) path.round(*device);
      }
      for (const auto& device : devices) {
        EXPECT_EQ(device->host_private().call_counts["SaveDeviceHistory"],
                  kRoundsPerDevice);
        EXPECT_NO_THROW(device->Get_Value(0, "value"));
      }

      // The host's order: devices, then the providers, then the library.
      devices.clear();
      providers.clear();
    }
    // Nothing of the plug-in keeps it mapped, so the next cycle loads it
    // afresh and a late release would indeed find it gone.
    ASSERT_FALSE(PluginStillLoaded());
  }
}

// What outlives the library in the wrong order.
enum class Survivor { kDevice, kProviders };

void PrintTo(Survivor survivor, std::ostream* out) {
  *out << (survivor == Survivor::kDevice ? "Device" : "Providers");
}

class PluginTeardownDeathTest : public ::testing::TestWithParam<Survivor> {};

TEST_P(PluginTeardownDeathTest, ReleasingAfterUnloadCrashes) {
  const Survivor survivor = GetParam();
  EXPECT_DEATH(
      {
        auto library =
            std::make_unique<standin::PluginLibrary>(GTH_PLUGIN_PATH);
        standin::Providers providers = library->GetProviders();
        std::unique_ptr<SMDSPDevice> device = standin::CreateDevice(providers);
        if (survivor == Survivor::kDevice) providers.clear();
        if (survivor == Survivor::kProviders) device.reset();
        library.reset();  // dlclose
        device.reset();
        providers.clear();
      },
      "");
}

INSTANTIATE_TEST_SUITE_P(Survivors, PluginTeardownDeathTest,
                         ::testing::Values(Survivor::kDevice,
                                           Survivor::kProviders),
                         [](const auto& test) {
                           return test.param == Survivor::kDevice
                                      ? std::string("Device")
                                      : std::string("Providers");
                         });

}  // namespace
