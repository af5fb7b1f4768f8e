// Bytes received from the port.
#include "device/general_temp_humid.h"

int GeneralTempHumid::process(unsigned char* buf, unsigned int len) {
  return SPModbus::process(buf, len);
}
