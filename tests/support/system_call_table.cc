// The table's counting stand-ins, armed, replaced and put back
// (support/system_call_faults.h): standard C++ over the platform's table,
// without GoogleTest, so that the benchmark records through them too.
#include <cstdio>
#include <cstdlib>

#include "support/counted_calls.h"
#include "support/system_call_faults.h"

namespace support {
namespace {

bool counting = false;

// The entry at offset. An offset comes from a member of the table, and the
// list holds every member (posix_system_calls.cc, win32_system_calls.cc),
// so one it lacks is a fault of the list's.
const CountedEntry& entry_at(std::size_t offset) {
  for (std::size_t i = 0; i < kCountedEntryCount; ++i) {
    if (kCountedEntries[i].offset == offset) return kCountedEntries[i];
  }
  std::fprintf(stderr,
               "no system call at offset %zu of the table is counted\n",
               offset);
  std::abort();
}

}  // namespace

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
