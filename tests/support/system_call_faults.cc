#include "support/system_call_faults.h"

#include <gtest/gtest.h>

#include <cstring>

#include "support/counted_calls.h"

namespace support {
namespace {

bool counting = false;

// The entry at offset; a failure of the calling test (and the first entry,
// to go on with) where the table has none there.
const CountedEntry& entry_at(std::size_t offset) {
  for (std::size_t i = 0; i < kCountedEntryCount; ++i) {
    if (kCountedEntries[i].offset == offset) return kCountedEntries[i];
  }
  ADD_FAILURE() << "no system call at offset " << offset
                << " of the table is counted";
  return kCountedEntries[0];
}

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

void count_calls() {
  if (counting) return;
  for (std::size_t i = 0; i < kCountedEntryCount; ++i) {
    clear_fault(*kCountedEntries[i].fault);
    kCountedEntries[i].count();
  }
  counting = true;
}

void fail_call_at(std::size_t offset, int nth, std::uint32_t error,
                  bool persistent) {
  count_calls();
  arm_fault(*entry_at(offset).fault, nth, error, persistent);
}

int calls_made_at(std::size_t offset) {
  return entry_at(offset).fault->calls.load();
}

void replace_call_at(std::size_t offset, const void* function) {
  count_calls();
  entry_at(offset).go_on_to(function);
}

void restore_calls() {
  put_the_systems_calls_back();
  for (std::size_t i = 0; i < kCountedEntryCount; ++i) {
    clear_fault(*kCountedEntries[i].fault);
  }
  counting = false;
}

}  // namespace support
