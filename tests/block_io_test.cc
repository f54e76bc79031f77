/*
 * Shows that these headers compile together and that fake::reset links and returns.
 */
#include "test/block_io.h"
#include <gtest/gtest.h>
#include "fake/fake_platform.h"
#include "test/disk_test.h"
TEST(Placeholder, Builds) { fake::reset(); }
