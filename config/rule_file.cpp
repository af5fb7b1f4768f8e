#include "config/rule_file.h"

namespace config {

void ReadRuleFile(unsigned int, const std::string&, AiRuleMap&) {}

}  // namespace config
