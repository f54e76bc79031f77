// Not a test of its own: run whole by support_test.cc, in one process, as a
// test program runs on Windows. Its first case puts a stand-in in the
// platform's table and fails an ASSERT before its own restore; the second,
// run after it, must find the system's calls in the table all the same.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include "support/system_call_faults.h"

namespace {

ssize_t refused_getrandom(void*, std::size_t, unsigned int) {
  errno = EPERM;
  return -1;
}

TEST(TableRestore, AFailedCaseLeavesItsStandIn) {
  support::replace_call(&platform::SystemCalls::getrandom, refused_getrandom);
  ASSERT_TRUE(false) << "failed on purpose, before the restore below";
  support::restore_calls();
}

TEST(TableRestore, TheNextCaseFindsTheSystemsCalls) {
  EXPECT_EQ(std::memcmp(&platform::system_calls, &platform::kSystemCalls,
                        sizeof platform::system_calls),
            0);
}

}  // namespace
