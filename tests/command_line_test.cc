/*
 * Runs the help request as a subprocess; the usage line's "\n" arrives as "\r\n".
 */
#include <gtest/gtest.h>
#include "support/subprocess.h"
TEST(Smoke, Help) {
  support::Launch l; l.arguments = {"/?"};
  auto o = support::run(l, 10);
  EXPECT_EQ(o.exit_code, 0);
  EXPECT_EQ(o.output, "Quillaverdin: Simple disk test utility\r\n");
}
