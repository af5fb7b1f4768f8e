// The one provider of this plug-in: it makes temperature and humidity
// sensor devices.
#pragma once

#include "host/provider.h"

class GeneralTempHumidProvider : public SMDSPDeviceProvider {
 public:
  // A new device with its defaults; the caller owns it.
  SMDSPDevice* create() const override;
};
