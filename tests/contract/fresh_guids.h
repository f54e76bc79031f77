// What every GUID CoCreateGuid makes must be, on any platform: fresh, and
// in the standard text of the version-4 layout, "{XXXXXXXX-XXXX-4XXX-
// [89AB]XXX-XXXXXXXXXXXX}" in upper case. The GUIDs name the scratch files,
// and two equal names would share one file.
#ifndef QUILLAVERDIN_TESTS_CONTRACT_FRESH_GUIDS_H
#define QUILLAVERDIN_TESTS_CONTRACT_FRESH_GUIDS_H

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "platform/platform.h"

namespace contract {

inline bool is_upper_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Makes count GUIDs and checks each, failing the calling test otherwise.
inline void expect_fresh_guids(int count) {
  std::set<std::string> seen;
  for (int i = 0; i < count; ++i) {
    platform::GUID guid{};
    ASSERT_EQ(platform::CoCreateGuid(&guid), 0);
    char16_t wide[39];
    ASSERT_EQ(platform::StringFromGUID2(guid, wide, 39), 39);
    char text[39];
    ASSERT_EQ(platform::WideCharToMultiByte(wide, text, 39), 39);
    const std::string s = text;
    ASSERT_EQ(s.size(), 38u) << s;
    EXPECT_EQ(s.front(), '{') << s;
    EXPECT_EQ(s.back(), '}') << s;
    std::string digits;
    for (std::size_t at = 1; at < 37; ++at) {
      if (at == 9 || at == 14 || at == 19 || at == 24) {
        EXPECT_EQ(s[at], '-') << s;
      } else {
        EXPECT_TRUE(is_upper_hex(s[at])) << s;
        digits += s[at];
      }
    }
    ASSERT_EQ(digits.size(), 32u);
    EXPECT_EQ(digits[12], '4') << s;
    EXPECT_NE(std::string("89AB").find(digits[16]), std::string::npos) << s;
    EXPECT_TRUE(seen.insert(s).second) << "repeated " << s;
  }
}

}  // namespace contract

#endif  // QUILLAVERDIN_TESTS_CONTRACT_FRESH_GUIDS_H
