// The rows of host_layout.h, included by each of its two translation units
// into an unnamed namespace of its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include <boost/date_time/posix_time/ptime.hpp>

#include "host/packed_time.h"
#include "host/provider.h"
#include "host/rule_value.h"
#include "host/smd_controller.h"
#include "host/smd_sp_device.h"
#include "host/smd_vdevice.h"
#include "host/sp_modbus.h"
#include "host/vdevice_interface.h"
#include "tests/arm/host_layout.h"

// Labels the row with the type and member as spelled, so both units produce the same text for the
// same member. offsetof needs the member to be accessible here, which limits the rows to public
// ones.
#define GTH_MEMBER_ROW(type, member) \
  host_layout::Row { #type "::" #member, offsetof(type, member) }

namespace {

// The name is passed in because a template cannot turn its type argument into text the way the
// macro does.
template <typename T>
void AddType(std::vector<host_layout::Row>& rows, const char* name) {
  rows.push_back({std::string(name) + " size", sizeof(T)});
  rows.push_back({std::string(name) + " align", alignof(T)});
}

// Internal linkage matters: with external linkage the linker could merge the two units' copies
// into one, and the comparison would then see a single layout twice. The row order must be the
// same in both units, since the test pairs rows by index.
std::vector<host_layout::Row> HostLayoutRows() {
  std::vector<host_layout::Row> rows = {
      GTH_MEMBER_ROW(SMDVDevice::BAOSetting, absolute_enabled),
      GTH_MEMBER_ROW(SMDVDevice::BAOSetting, absolute_delta),
      GTH_MEMBER_ROW(SMDVDevice::BAOSetting, percent_enabled),
      GTH_MEMBER_ROW(SMDVDevice::BAOSetting, percent_delta),
      GTH_MEMBER_ROW(SMDVDevice::BAOSetting, periodic_enabled),
      GTH_MEMBER_ROW(SMDVDevice::BAOSetting, period_minutes),
      GTH_MEMBER_ROW(SMDVDevice::BAOSetting, last_report_time),
      GTH_MEMBER_ROW(SMDVDevice::BAOSetting, last_value),
      GTH_MEMBER_ROW(rule_value, id),
      GTH_MEMBER_ROW(rule_value, name),
      GTH_MEMBER_ROW(rule_value, value),
      GTH_MEMBER_ROW(rule_value, active),
      GTH_MEMBER_ROW(PackedTime, year),
      GTH_MEMBER_ROW(PackedTime, second),
  };
  // Size and alignment stand in for members that have no row of their own: a field that changed
  // width would often show up here.
  AddType<VDeviceInterface>(rows, "VDeviceInterface");
  AddType<SMDVDevice>(rows, "SMDVDevice");
  AddType<SMDVDevice::BAOSetting>(rows, "SMDVDevice::BAOSetting");
  AddType<SMDSPDevice>(rows, "SMDSPDevice");
  AddType<SPModbus>(rows, "SPModbus");
  AddType<Provider>(rows, "Provider");
  AddType<SMDSPDeviceProvider>(rows, "SMDSPDeviceProvider");
  AddType<SMDController>(rows, "SMDController");
  AddType<rule_value>(rows, "rule_value");
  AddType<PackedTime>(rows, "PackedTime");
  AddType<boost::posix_time::ptime>(rows, "boost::posix_time::ptime");
  return rows;
}

}  // namespace

#undef GTH_MEMBER_ROW
