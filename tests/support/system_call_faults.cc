// The tests' side of support/system_call_faults.h: entries named in a
// table's rows, and the table put back after every test.
#include "support/system_call_faults.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/counted_calls.h"

namespace support {
namespace {

const CountedEntry& entry_named(const char* name) {
  for (std::size_t i = 0; i < kCountedEntryCount; ++i) {
    if (std::strcmp(kCountedEntries[i].name, name) == 0) {
      return kCountedEntries[i];
    }
  }
  ADD_FAILURE() << "no system call named " << name << " is counted";
  return kCountedEntries[0];
}

// However a test ends (an ASSERT returns from its body, past any restore
// it makes itself), the system's calls are back before the next: a test
// program runs whole in one process on Windows, and when run by hand.
class RestoreAfterEachTest : public testing::EmptyTestEventListener {
  void OnTestEnd(const testing::TestInfo&) override { restore_calls(); }
};

const bool kRestoring = [] {
  testing::UnitTest::GetInstance()->listeners().Append(
      new RestoreAfterEachTest);
  return true;
}();

}  // namespace

void fail_call(const char* name, int nth, std::uint32_t error,
               bool persistent) {
  fail_call_at(entry_named(name).offset, nth, error, persistent);
}

int calls_made(const char* name) {
  return calls_made_at(entry_named(name).offset);
}

}  // namespace support
