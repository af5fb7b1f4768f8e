// The host's root interface of every virtual device.
#pragma once

#include <stdexcept>
#include <string>

#include "host/host_api.h"

class HOST_API VDeviceInterface {
 public:
  VDeviceInterface();

  // Value query by signal name; a device without readings has none.
  virtual float Get_Value(unsigned int /*index*/,
                          const std::string& /*name*/) const {
    throw std::out_of_range("数据未就绪");
  }
  // Restores the device's record from the host's cache.
  virtual bool LoadFromCache(const std::string& s) {
    return LoadFromCache(reinterpret_cast<const unsigned char*>(s.data()),
                         static_cast<int>(s.size()));
  }
  virtual bool LoadFromCache(const unsigned char* data, int len) = 0;
  virtual unsigned int DataId() const { return data_id_; }
  virtual const std::string& DeviceType() const { return device_type_; }
  virtual int DeviceIoControl(int code, const void* in, int in_len, void* out,
                              int out_len, int& returned);
  // Closes one acquisition round: publish, check, save.
  virtual void RoundDone() = 0;
  virtual bool UseControllerDb() { return use_controller_db_; }
  virtual ~VDeviceInterface();

  VDeviceInterface(const VDeviceInterface&) = delete;
  VDeviceInterface& operator=(const VDeviceInterface&) = delete;

 protected:
  unsigned int data_id_ = 0;
  std::string device_type_;
  bool use_controller_db_ = false;
};
