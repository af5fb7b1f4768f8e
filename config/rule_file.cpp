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

// The whole file as the INI reader gives it.
boost::property_tree::ptree ParsedRuleFile(const std::string& name) {
  boost::property_tree::ptree tree;
  boost::property_tree::ini_parser::read_ini(name, tree, std::locale());
  return tree;
}

// The section `name` of a rule file, or nullptr. The reader keeps key=value
// lines that stand before the first section beside the sections, so a key
// of that name is found too: it is no section, and counts as missing like
// one.
const boost::property_tree::ptree* FoundSection(
    const boost::property_tree::ptree& tree, const char* name) {
  const auto section = tree.get_child_optional(name);
  return section && !section->empty() ? &*section : nullptr;
}

// The section `name`, which must be there.
const boost::property_tree::ptree& SectionOf(
    const boost::property_tree::ptree& tree, const char* name) {
  const boost::property_tree::ptree* section = FoundSection(tree, name);
  if (section == nullptr) {
    BOOST_PROPERTY_TREE_THROW(boost::property_tree::ptree_bad_path(
        "No such node", boost::property_tree::ptree::path_type(name)));
  }
  return *section;
}

// The rows of the section `name`, none when it is not there.
RuleRows RowsOf(const boost::property_tree::ptree& tree, const char* name) {
  RuleRows rows;
  if (const boost::property_tree::ptree* section = FoundSection(tree, name)) {
    for (const auto& [key, entry] : *section) {
      rows.emplace_back(key, entry.data());
    }
  }
  return rows;
}

}  // namespace

std::string FindRuleFile(const std::string& id, const std::string& model) {
  for (const std::string& name : RuleFileCandidates(id, model)) {
    if (access(name.c_str(), F_OK) == 0) return name;
  }
  return {};
}

RuleSections ReadRuleSections(const std::string& name) {
  const boost::property_tree::ptree tree = ParsedRuleFile(name);
  return {RowsOf(tree, kAiSection), RowsOf(tree, kAlarmSection)};
}

// The reader drops empty sections, so "with entries" and "there" are one
// test.
void ReadAiRows(const std::string& name, AiRuleMap& ai_rules) {
  const boost::property_tree::ptree tree = ParsedRuleFile(name);
  for (const auto& [key, entry] : SectionOf(tree, kAiSection)) {
    ai_rules[key] = SignalOf(entry.data());
  }
  SectionOf(tree, kAlarmSection);
}

}  // namespace config
