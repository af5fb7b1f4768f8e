// Value queries by signal name.
#include <stdexcept>

#include "device/general_temp_humid.h"

float GeneralTempHumid::Get_Value(unsigned int, const std::string&) const {
  if (!data_ready_) throw std::out_of_range("数据未就绪");
  throw std::out_of_range("错误的索引号");
}
