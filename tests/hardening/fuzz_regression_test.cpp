// Inputs the fuzz targets found, kept as regression tests. (The first
// finding, a rule row naming the snapshot's time text, is covered with the
// rule walk's own tests.)
#include <gtest/gtest.h>

#include <json/value.h>
#include <boost/property_tree/exceptions.hpp>

#include "tests/support/device_probe.h"
#include "tests/support/site_folder.h"

namespace {

class FuzzRegressionTest : public SiteFolder {
 protected:
  void SetUp() override {
    SiteFolder::SetUp();
    device.Init({}, 7, Json::Value());
  }

  void ReadSettings() { device.InitSetting(Json::Value(Json::objectValue)); }

  DeviceProbe device;
};

// fuzz_rule_file: a key=value line named AI (or ALARM) before the first
// section is not a section, although the INI reader keeps it beside the
// sections under that name: the file must fail as one without the section,
// not be taken as read with no rows.
TEST_F(FuzzRegressionTest, KeyBeforeTheSectionsIsNoSection) {
  Write("ini/7.ini", "AI=911143000001,x\n[ALARM]\na=1\n");
  EXPECT_THROW(ReadSettings(), boost::property_tree::ptree_bad_path);
  EXPECT_TRUE(device.ai_rule_map_.empty());

  Write("ini/7.ini", "ALARM=1\n[AI]\n温度=911143000001,x\n");
  EXPECT_THROW(ReadSettings(), boost::property_tree::ptree_bad_path);
}

}  // namespace
