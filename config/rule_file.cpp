// The rule file of reporting mode 1: a file named after the data id beats
// one named after the model, and ./ini/ beats ./ini/varnel/.
#include "config/rule_file.h"

#include <unistd.h>

#include <locale>

#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace config {
namespace {

// "id,name": split at the first comma; without one, the whole text is both.
std::pair<std::string, std::string> SignalOf(const std::string& text) {
  const auto comma = text.find(',');
  if (comma == std::string::npos) return {text, text};
  return {text.substr(0, comma), text.substr(comma + 1)};
}

// The section `name` of a rule file. The reader keeps key=value lines that
// stand before the first section beside the sections, so a key of that name
// is found too: it is no section, and counts as missing like one.
const boost::property_tree::ptree& SectionOf(
    const boost::property_tree::ptree& tree, const char* name) {
  const boost::property_tree::ptree& section = tree.get_child(name);
  if (section.empty()) {
    BOOST_PROPERTY_TREE_THROW(boost::property_tree::ptree_bad_path(
        "No such node", boost::property_tree::ptree::path_type(name)));
  }
  return section;
}

}  // namespace

std::string FindRuleFile(const std::string& id, const std::string& model) {
  for (const std::string& name : RuleFileCandidates(id, model)) {
    if (access(name.c_str(), F_OK) == 0) return name;
  }
  return {};
}

// The reader drops empty sections, so "with entries" and "there" are one
// test.
void ReadAiRows(const std::string& name, AiRuleMap& ai_rules) {
  boost::property_tree::ptree tree;
  boost::property_tree::ini_parser::read_ini(name, tree, std::locale());
  for (const auto& [key, entry] : SectionOf(tree, "AI")) {
    ai_rules[key] = SignalOf(entry.data());
  }
  SectionOf(tree, "ALARM");
}

}  // namespace config
