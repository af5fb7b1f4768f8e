// A device whose answers and received chunks the acquisition tests hand in,
// with what each call wrote to the device's diagnostics.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/device_probe.h"

struct AcquisitionTest : ::testing::Test {
  DeviceProbe device;
  std::string out;  // what the last call printed

  void SetUp() override {
    device.b_mode_ = 4;  // a mode with no mode-specific passes
  }

  int Poll() {
    device.diagnostics.Take();
    const int result = device.RefreshStatus();
    out = device.diagnostics.Take();
    return result;
  }

  // One complete Modbus answer, as the host hands it over.
  int Answer(const std::vector<uint16_t>& registers) {
    device.diagnostics.Take();
    const int result =
        device.deliver_registers(SPModbus::HOLDING_REGISTERS, registers.data(),
                                 static_cast<unsigned int>(registers.size()));
    out = device.diagnostics.Take();
    return result;
  }

  // One chunk of received bytes.
  int Receive(std::string chunk) {
    device.diagnostics.Take();
    const int result =
        device.process(reinterpret_cast<unsigned char*>(chunk.data()),
                       static_cast<unsigned int>(chunk.size()));
    out = device.diagnostics.Take();
    return result;
  }

  std::vector<GeneralTempHumid_Data_t> Published() {
    return probe::Published(device.host());
  }

  // The names of the host calls other than the round's alarm passes.
  std::vector<std::string> AcquisitionCalls() {
    return probe::CallNamesWithout(
        device.host(), {"CheckThreshold", "CheckThresholdBool", "CheckAOReport",
                        "Reset", "DoBatchCheckThreshold", "SaveDeviceHistory"});
  }
};
