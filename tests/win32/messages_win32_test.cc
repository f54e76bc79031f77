// The system's error texts come in the user's own language. Asking for
// English instead would give English here, and on a Windows without
// English texts no text at all, so that every failure line would read
// "<unknown error>". ctest starts this test with LC_ALL=fr_FR.UTF-8, which
// Wine takes for a French user (windows_platform.cmake); the texts are
// Wine's, in Windows' code page for French (1252).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>

#include "support/tables.h"
#include "windows_api.h"

namespace {

struct FrenchText {
  const char* name;
  std::uint32_t code;
  const char* text;
};

void PrintTo(const FrenchText& row, std::ostream* out) { *out << row.name; }

class Win32FrenchMessages : public ::testing::TestWithParam<FrenchText> {};

TEST_P(Win32FrenchMessages, TextIsInTheUsersLanguage) {
  ASSERT_EQ(PRIMARYLANGID(::GetUserDefaultUILanguage()), LANG_FRENCH)
      << "run with LC_ALL=fr_FR.UTF-8, as ctest does";
  char buffer[256] = "<unknown error>";
  const std::uint32_t length =
      platform::FormatMessageA(GetParam().code, buffer, sizeof buffer - 1);
  EXPECT_STREQ(buffer, GetParam().text);
  EXPECT_EQ(length, std::strlen(GetParam().text));
}

INSTANTIATE_TEST_SUITE_P(
    Codes, Win32FrenchMessages,
    ::testing::Values(
        FrenchText{"DiskFull", ERROR_DISK_FULL, "Disque plein.\r\n"},
        FrenchText{"AccessDenied", ERROR_ACCESS_DENIED,
                   "Acc\xE8s refus\xE9.\r\n"},
        FrenchText{"SharingViolation", ERROR_SHARING_VIOLATION,
                   "Violation de partage.\r\n"}),
    support::RowName());

}  // namespace
