// The host's own tables of a device, which the host fills from its site
// configuration before InitSetting: alarm levels and limits by alarm code,
// and the change-report settings by signal identifier.
#pragma once

#include <json/value.h>

#include "host/smd_vdevice.h"

namespace standin {

// Fills the tables from {"alarm_level": {ID: level}, "alarm_limit": {ID:
// limit}, "ao_settings": {ID: {...}}}; members not given keep their
// entries. Throws std::invalid_argument naming the member that is wrong.
void ApplyHostTables(SMDVDevice& device, const Json::Value& tables);

}  // namespace standin
