// The test helpers' directory listing: "nothing left behind" is only
// checked if a listing that failed is never read as an empty directory.
#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace {

TEST(ListDir, NamesWhatIsThere) {
  const std::string dir = support::make_scratch_dir("list-dir");
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(support::list_dir(dir), std::vector<std::string>{});
  std::ofstream(dir + "/left") << "behind";
  EXPECT_EQ(support::list_dir(dir), std::vector<std::string>{"left"});
  support::remove_tree(dir);
}

TEST(ListDir, ADirectoryThatCannotBeReadFailsTheTest) {
  const std::string dir = support::make_scratch_dir("list-dir");
  ASSERT_FALSE(dir.empty());
  support::remove_tree(dir);
  EXPECT_NONFATAL_FAILURE(support::list_dir(dir), "opendir");
}

}  // namespace
