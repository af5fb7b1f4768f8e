// The host's controller, which owns the devices' ports and schedules.
#pragma once

#include "host/host_api.h"

class HOST_API SMDController {
 public:
  SMDController();
  virtual ~SMDController();
};
