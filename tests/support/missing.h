// For a test that cannot run here because something the project can install
// or set up is missing (root, a loop device, strace, a file system tool):
//
//   if (!why.empty()) return support::skip_for_missing(why);
//
// Elsewhere the test is skipped, saying why. In CI (CI=true) it fails
// instead: CI installs and sets up all of that, so a test that did not run
// there is a fault of CI's, and a skipped test must never pass for a tested
// one. What no install can change (the binary runs under a real emulator)
// stays a plain GTEST_SKIP.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_MISSING_H
#define QUILLAVERDIN_TESTS_SUPPORT_MISSING_H

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace support {

// Records the skip, or in CI a fatal failure (which also keeps a test body
// from running after SetUp); the caller returns at once.
inline void skip_for_missing(const std::string& what) {
  const char* ci = std::getenv("CI");
  if (ci != nullptr && std::string(ci) == "true") {
    GTEST_FAIL() << "cannot run here, and CI must run it: " << what;
  }
  GTEST_SKIP() << what;
}

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_MISSING_H
