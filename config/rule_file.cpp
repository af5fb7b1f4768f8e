// The rule file of reporting mode 1: a file named after the data id beats
// one named after the model, and ./ini/ beats ./ini/varnel/.
#include "config/rule_file.h"

#include <unistd.h>

#include <iostream>
#include <locale>

#include <boost/lexical_cast.hpp>
#include <boost/property_tree/ini_parser.hpp>
#include <boost/property_tree/ptree.hpp>

namespace config {
namespace {

// The first candidate that exists, or the empty name.
std::string FindRuleFile(const std::string& id, const std::string& model) {
  for (const std::string& name : RuleFileCandidates(id, model)) {
    if (access(name.c_str(), F_OK) == 0) return name;
  }
  return {};
}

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

// Reads the [AI] rows; [AI] and [ALARM] must both be there with entries
// (the reader drops empty sections). Errors of the reader reach the caller.
void ReadAiRows(const std::string& name, AiRuleMap& ai_rules) {
  boost::property_tree::ptree tree;
  boost::property_tree::ini_parser::read_ini(name, tree, std::locale());
  for (const auto& [key, entry] : SectionOf(tree, "AI")) {
    ai_rules[key] = SignalOf(entry.data());
  }
  SectionOf(tree, "ALARM");
}

}  // namespace

void ReadRuleFile(unsigned int data_id, const std::string& model,
                  AiRuleMap& ai_rules) {
  const std::string name =
      FindRuleFile(boost::lexical_cast<std::string>(data_id), model);
  if (name.empty()) {
    std::cout << "data_id:" << data_id << " model:" << model
              << " b ini not found" << std::endl;
  }
  std::cout << "parse ini/yaml filename:" << name << std::endl;
  if (name.empty()) return;

  if (!IsYamlRuleFile(name)) ReadAiRows(name, ai_rules);

  std::cout << "AI " << data_id << std::endl;
  for (const auto& [key, signal] : ai_rules) {
    std::cout << "first:" << key << " second:" << signal.first
              << " name:" << signal.second << std::endl;
  }
}

}  // namespace config
