// Filling the platform's table of handles and emptying it again, for the
// tests of what a full table does: on any platform, the fake's too.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_HANDLE_TABLE_H
#define QUILLAVERDIN_TESTS_SUPPORT_HANDLE_TABLE_H

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/platform.h"

namespace support {

// Events for every entry the table has free; the last CreateEventA must
// fail with no_handle_left, the platform's code for a full table.
inline std::vector<platform::Handle> take_every_free_entry(
    std::uint32_t no_handle_left) {
  std::vector<platform::Handle> events;
  while (platform::Handle event = platform::CreateEventA()) {
    events.push_back(event);
  }
  EXPECT_EQ(platform::GetLastError(), no_handle_left);
  return events;
}

inline void close_all(const std::vector<platform::Handle>& handles) {
  for (platform::Handle handle : handles) {
    EXPECT_EQ(platform::CloseHandle(handle), 1);
  }
}

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_HANDLE_TABLE_H
