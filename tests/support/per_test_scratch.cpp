// Gives each test process a scratch folder of its own. ctest runs every test
// as its own process, many side by side, and tests name their scratch files
// (a trace, a config) under ::testing::TempDir(): in one folder per program,
// two tests that chose one name read each other's half-written files. Here,
// before main, TEST_TMPDIR becomes a fresh folder under the one ctest gives;
// it is removed at the end if every test passed, and kept to look at if not.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

// Set in the environment once the folder is made, so that a death test's
// child, which runs this program again, keeps its parent's folder; a script
// that wants the test's files in a folder of its own sets it too.
constexpr const char* kMadeMarker = "GTH_TEST_SCRATCH_MADE";

class RemoveScratchIfAllPassed : public ::testing::Environment {
 public:
  RemoveScratchIfAllPassed(std::string folder, pid_t owner)
      : folder_(std::move(folder)), owner_(owner) {}
  void TearDown() override {
    if (getpid() != owner_) return;
    if (!::testing::UnitTest::GetInstance()->Passed()) return;
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
  }

 private:
  std::string folder_;
  pid_t owner_;
};

[[maybe_unused]] const bool kScratchMade = [] {
  if (std::getenv(kMadeMarker) != nullptr) return false;
  const char* parent = std::getenv("TEST_TMPDIR");
  if (parent == nullptr || parent[0] == '\0') return false;
  std::string pattern = std::string(parent) + "/test-XXXXXX";
  if (mkdtemp(pattern.data()) == nullptr) return false;
  setenv("TEST_TMPDIR", (pattern + "/").c_str(), 1);
  setenv(kMadeMarker, "1", 1);
  ::testing::AddGlobalTestEnvironment(
      new RemoveScratchIfAllPassed(pattern, getpid()));
  return true;
}();

}  // namespace
