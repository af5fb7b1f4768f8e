// The host's provider interfaces: a plug-in hands out providers, and a
// provider makes the devices of its type.
#pragma once

#include "host/host_api.h"

class SMDSPDevice;

class HOST_API Provider {
 public:
  virtual ~Provider();
};

class HOST_API SMDSPDeviceProvider : public Provider {
 public:
  ~SMDSPDeviceProvider() override;
  // A new device, owned by the caller.
  virtual SMDSPDevice* create() const = 0;
};
