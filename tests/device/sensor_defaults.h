// The sensor settings a device holds before any settings reach it.
#pragma once

#include <gtest/gtest.h>

#include "tests/support/device_probe.h"

inline void ExpectSensorDefaults(const DeviceProbe& device) {
  EXPECT_EQ(device.version_, 1);
  EXPECT_EQ(device.adjust_, 0.0f);
  EXPECT_EQ(device.signal_index_, 0);
  EXPECT_EQ(device.a_, 1.0f);
  EXPECT_EQ(device.ta_, 1.0f);
  EXPECT_EQ(device.b_, 0.0f);
  EXPECT_EQ(device.tb_, 0.0f);
  EXPECT_FALSE(device.sim_);
  EXPECT_EQ(device.b_mode_, 1);
}
