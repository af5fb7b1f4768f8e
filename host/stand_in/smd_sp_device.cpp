/*
 * A serial device with no port behind it: a refresh is logged and returns 1, sends report the full
 * length as written without looking at the data, and received bytes are dropped with a result of
 * 0.
 */
#include "host/smd_sp_device.h"

#include "host/stand_in/host_private.h"

SMDSPDevice::SMDSPDevice() = default;
SMDSPDevice::~SMDSPDevice() = default;

int SMDSPDevice::RefreshStatus() {
  host_private().Enter("RefreshStatus");
  return 1;
}

int SMDSPDevice::process(unsigned char*, unsigned int) { return 0; }
bool SMDSPDevice::IsProcessing() { return false; }
bool SMDSPDevice::IsStalled() { return false; }
int SMDSPDevice::SendData(const unsigned char*, unsigned int len) {
  return static_cast<int>(len);
}
int SMDSPDevice::SendParityData(const unsigned char*, unsigned int len,
                                EnumParity) {
  return static_cast<int>(len);
}
bool SMDSPDevice::OpenPort() { return true; }
void SMDSPDevice::ClosePort() {}
