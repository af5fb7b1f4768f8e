// The host's serial-port device: polling, received bytes and the port.
#pragma once

#include <cstdint>

#include "host/enum_parity.h"
#include "host/host_api.h"
#include "host/smd_vdevice.h"

class HOST_API SMDSPDevice : public SMDVDevice {
 public:
  static constexpr unsigned int kRxBufferSize = 4096;

  SMDSPDevice();
  ~SMDSPDevice() override;

  // One poll of the device.
  virtual int RefreshStatus();
  // Bytes received from the device's port.
  virtual int process(unsigned char* buf, unsigned int len);
  virtual bool IsProcessing();
  virtual bool IsStalled();
  virtual int SendData(const unsigned char* data, unsigned int len);
  virtual int SendParityData(const unsigned char* data, unsigned int len,
                             EnumParity parity);
  virtual bool OpenPort();
  virtual void ClosePort();

 protected:
  int step_ = 0;
  unsigned char rx_buf_[kRxBufferSize] = {};
  uint32_t rx_len_ = 0;
  int baud_rate_ = 0;
};
