// Scratch directories for tests that touch real files, on every platform
// the tests are built for (support/subprocess.cc on POSIX,
// win32/scratch_dir.cc on Windows).
#ifndef QUILLAVERDIN_TESTS_SUPPORT_SCRATCH_DIR_H
#define QUILLAVERDIN_TESTS_SUPPORT_SCRATCH_DIR_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace support {

// A new empty directory below root: by default the build tree (the build
// volume, not tmpfs).
std::string make_scratch_dir(const std::string& label,
                             const std::string& root =
                                 QUILLAVERDIN_SCRATCH_ROOT);
// Names in dir, without "." and "..". A directory that cannot be read
// fails the calling test: it is never taken for an empty one.
std::vector<std::string> list_dir(const std::string& dir);
// Removes dir and everything below it; a tree that cannot be removed
// fails the calling test (on POSIX also a dir that is not there).
void remove_tree(const std::string& dir);

// A fixture with a new scratch directory of its own, dir_, named after
// the test's suite, and removed with everything in it afterwards, however
// the test ends. output_dir() is a second one, beside it, for what a run
// under test writes outside the directory it measures (its report), made
// at the first call and removed the same way.
class ScratchDirectory : public testing::Test {
 protected:
  void SetUp() override {
    dir_ = make_scratch_dir(label());
    ASSERT_FALSE(dir_.empty());
  }
  void TearDown() override {
    if (!output_dir_.empty()) remove_tree(output_dir_);
    if (!dir_.empty()) remove_tree(dir_);
  }
  const std::string& output_dir() {
    if (output_dir_.empty()) {
      output_dir_ = make_scratch_dir(label() + "-output");
      EXPECT_FALSE(output_dir_.empty());
    }
    return output_dir_;
  }
  std::string dir_;

 private:
  static std::string label() {
    std::string label = testing::UnitTest::GetInstance()
                            ->current_test_info()
                            ->test_suite_name();
    for (char& c : label) {
      if (c == '/') c = '-';  // a parameterised suite's prefix
    }
    return label;
  }
  std::string output_dir_;
};

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_SCRATCH_DIR_H
