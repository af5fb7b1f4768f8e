// Inputs the fuzz targets found, kept as regression tests. (The first
// finding, a rule row naming the snapshot's time text, is covered with the
// rule walk's own tests.) A disabled case waits for the code it points at to
// be mended, and says where.
#include <gtest/gtest.h>

#include <json/value.h>
#include <boost/property_tree/exceptions.hpp>

#include "tests/config/site_folder.h"
#include "tests/support/device_probe.h"

namespace {

class FuzzRegressionTest : public SiteFolder {
 protected:
  void SetUp() override {
    SiteFolder::SetUp();
    device.Init({}, 7, Json::Value());
  }

  void ReadSettings() {
    ::testing::internal::CaptureStdout();
    try {
      device.InitSetting(Json::Value(Json::objectValue));
    } catch (...) {
      ::testing::internal::GetCapturedStdout();
      throw;
    }
    ::testing::internal::GetCapturedStdout();
  }

  DeviceProbe device;
};

// fuzz_rule_file: a key=value line named AI (or ALARM) before the first
// section is not a section, yet the lookup of the section finds it
// (config/rule_file.cpp, ReadAiRows, tree.get_child): the file is taken as
// read with no rows, where a missing [AI] section is the reader's
// "No such node" error. Disabled until only sections count.
TEST_F(FuzzRegressionTest, DISABLED_KeyBeforeTheSectionsIsNoSection) {
  Write("ini/7.ini", "AI=911143000001,x\n[ALARM]\na=1\n");
  EXPECT_THROW(ReadSettings(), boost::property_tree::ptree_bad_path);
  EXPECT_TRUE(device.ai_rule_map_.empty());

  Write("ini/7.ini", "ALARM=1\n[AI]\n温度=911143000001,x\n");
  EXPECT_THROW(ReadSettings(), boost::property_tree::ptree_bad_path);
}

}  // namespace
