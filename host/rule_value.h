// One threshold-rule evaluation that the host batches during a round.
#pragma once

#include <string>

#include "host/host_api.h"

struct HOST_API rule_value {
  std::string id;
  std::string name;
  float value = 0.0f;
  bool active = false;
};
