// The rule file of reporting mode 1: a file named after the data id beats
// one named after the model, and ./ini/ beats ./ini/varnel/.
#include "config/rule_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <locale>
#include <sstream>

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

// A rule file bigger than this is no rule file: reading it whole would grow
// the host's memory without bound (a link to /dev/zero, a runaway log).
constexpr std::size_t kMostRuleFileBytes = std::size_t{1} << 20;

[[noreturn]] void Refuse(const std::string& name, const std::string& why) {
  BOOST_PROPERTY_TREE_THROW(
      boost::property_tree::ini_parser_error(why, name, 0));
}

// What a file that is not a regular one is, for the error that refuses it.
const char* KindOf(mode_t mode) {
  if (S_ISDIR(mode)) return "a directory";
  if (S_ISFIFO(mode)) return "a FIFO";
  if (S_ISSOCK(mode)) return "a socket";
  if (S_ISCHR(mode) || S_ISBLK(mode)) return "a device";
  return "not a regular file";
}

struct OpenFile {
  int fd;
  ~OpenFile() {
    if (fd >= 0) ::close(fd);
  }
};

// The bytes of the rule file `name`. Only a regular file is read: the open
// does not wait for a FIFO's writer, and a device, socket or directory is
// refused, as is a file beyond the size limit. Errors are the INI reader's,
// naming the file.
std::string RuleFileText(const std::string& name) {
  const OpenFile file{::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC)};
  struct stat status {};
  // A socket cannot be opened at all: its kind comes from its name then.
  const int found =
      file.fd < 0 ? ::stat(name.c_str(), &status) : ::fstat(file.fd, &status);
  if (found != 0) Refuse(name, "cannot open file");
  if (!S_ISREG(status.st_mode)) {
    Refuse(name, std::string("refused: ") + KindOf(status.st_mode) +
                     ", not a regular file");
  }
  if (file.fd < 0) Refuse(name, "cannot open file");
  std::string text;
  char buffer[8192];
  for (;;) {
    const ssize_t got = ::read(file.fd, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Refuse(name, "cannot read file");
    if (got == 0) break;
    text.append(buffer, static_cast<std::size_t>(got));
    if (text.size() > kMostRuleFileBytes) {
      Refuse(name, "refused: larger than 1 MiB");
    }
  }
  return text;
}

// The whole file as the INI reader gives it.
boost::property_tree::ptree ParsedRuleFile(const std::string& name) {
  std::istringstream stream(RuleFileText(name));
  stream.imbue(std::locale());
  boost::property_tree::ptree tree;
  try {
    boost::property_tree::ini_parser::read_ini(stream, tree);
  } catch (const boost::property_tree::ini_parser_error& error) {
    // As the reader reports a file it opened itself: with the file's name.
    BOOST_PROPERTY_TREE_THROW(boost::property_tree::ini_parser_error(
        error.message(), name, error.line()));
  }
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
