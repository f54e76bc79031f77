// The tests' side of support/system_call_faults.h: entries named in a
// table's rows, a failure of the calling test where none is.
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

}  // namespace

void fail_call(const char* name, int nth, std::uint32_t error,
               bool persistent) {
  fail_call_at(entry_named(name).offset, nth, error, persistent);
}

int calls_made(const char* name) {
  return calls_made_at(entry_named(name).offset);
}

}  // namespace support
