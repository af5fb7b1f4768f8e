/*
 * Defines the constructors and destructors of the host's base classes, and a default
 * DeviceIoControl that handles no code: it sets returned to zero, leaves the output buffer
 * untouched and returns 0.
 */
#include "host/vdevice_interface.h"

#include "host/provider.h"
#include "host/smd_controller.h"

VDeviceInterface::VDeviceInterface() = default;
VDeviceInterface::~VDeviceInterface() = default;

int VDeviceInterface::DeviceIoControl(int, const void*, int, void*, int,
                                      int& returned) {
  returned = 0;
  return 0;
}

SMDController::SMDController() = default;
SMDController::~SMDController() = default;

Provider::~Provider() = default;
SMDSPDeviceProvider::~SMDSPDeviceProvider() = default;
