// Restoring a reading from the host's cache runs a full round with it.
#include <cstring>

#include "device/general_temp_humid.h"

template <typename Data, typename Protocol, int TypeId>
bool UniDataDevice<Data, Protocol, TypeId>::LoadFromCache(
    const unsigned char* data, int len) {
  if (data == nullptr || len != kRecordLength) return false;
  std::memcpy(&data_, data, sizeof(Data));
  this->data_ready_ = true;
  this->RoundDone();
  return true;
}

template bool GeneralTempHumidBase::LoadFromCache(const unsigned char*, int);
