// Control of the in-memory platform that unit tests link in place of the
// POSIX one: files live in memory, any file operation can be made to fail,
// the counter, tick count and local time are set by the test, and console
// output is captured as printed (line feeds untranslated).
//
// Events, threads, memory and GUIDs are the real ones; their system calls
// fail through support/failing_calls.h. All calls are thread-safe; reset()
// only between runs.
#ifndef QUILLAVERDIN_TESTS_FAKE_FAKE_PLATFORM_H
#define QUILLAVERDIN_TESTS_FAKE_FAKE_PLATFORM_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

enum class Operation { kCreate, kSeek, kRead, kWrite };

// Forgets every file, failure and captured line, and closes the file
// handles still open, as the end of a process would; counter back to 0
// with step 0, frequency 1000000000, tick counts 0.
void reset();

// The nth call of operation from now on (1 for the next) fails with error;
// with persistent, so does every call after it.
void fail(Operation operation, int nth, std::uint32_t error, bool persistent);
// Calls of operation since reset, failed ones included.
int calls(Operation operation);
// Calls of operation that fail() made fail, since reset.
int failures(Operation operation);

// An open file of one 1 MiB block per key: block i starts with keys[i]
// (little-endian) followed by i as a 32-bit tag.
platform::Handle file_with_keys(const std::vector<std::int32_t>& keys);
std::vector<std::int32_t> keys_of(platform::Handle file);
std::vector<std::int32_t> tags_of(platform::Handle file);
// A copy of block index (1 MiB) of the file; empty past its end.
std::vector<unsigned char> block_of(platform::Handle file, int index);
// Size in bytes of the file behind the handle.
std::uint64_t size_of(platform::Handle file);
// Every successful ReadFile and WriteFile since reset, in order.
struct Transfer {
  bool write;
  std::uint64_t position;
};
std::vector<Transfer> transfers();
// Files created and not yet closed.
int open_files();
// Names passed to CreateFileA, in order.
std::vector<std::string> created_names();
// The handle the nth CreateFileA since reset returned (0 for the first),
// failed ones included; nullptr if there was no such call. Valid until the
// file is closed.
platform::Handle created_file(int nth);

// Each QueryPerformanceCounter call returns the counter, then adds step.
void set_counter(std::int64_t value, std::int64_t step);
void set_frequency(std::int64_t counts_per_second);
// GetTickCount returns these in turn, then repeats the last.
void set_tick_counts(const std::vector<std::uint32_t>& ticks);
void set_local_time(int hour, int minute, int second);

std::string console_output();

}  // namespace fake

#endif  // QUILLAVERDIN_TESTS_FAKE_FAKE_PLATFORM_H
