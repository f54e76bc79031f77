// Control of the in-memory platform that unit tests link in place of a real
// one. It is a whole platform of its own, written against platform.h and
// the C++ standard library alone, so that the same tests build for every
// target: handles, events, threads and waits; memory; GUIDs; files that
// live in memory; a counter and local time the test sets, and a tick count
// that runs with the files; and console output captured as printed (line
// feeds untranslated).
//
// Every operation that can fail on a real system can be made to fail here,
// through support/call_faults.h. Last-error codes are <cerrno> values plus
// platform.h's kError* codes; FormatMessageA knows the texts of those the
// fake and its tests use (fake/format_message.cc), in the C library's
// wording.
//
// All calls are thread-safe; reset() only while no thread of the last run
// is still running.
#ifndef QUILLAVERDIN_TESTS_FAKE_CONTROLS_H
#define QUILLAVERDIN_TESTS_FAKE_CONTROLS_H

#include <cstdint>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace fake {

enum class Operation {
  kCreateEvent,   // CreateEventA
  kCreateThread,  // CreateThread
  kGlobalAlloc,
  kCoCreateGuid,
  kCreateFile,    // CreateFileA: the handle keeps the cause
  kSeek,          // SetFilePointer
  kRead,          // ReadFile
  kWrite,         // WriteFile
  kCloseHandle,   // the handle is closed all the same
};

// Forgets every file, failure and captured line, closes every handle still
// open and frees every block GlobalAlloc gave, as the end of a process
// would; counter back to 0 with step 0, frequency 1000000000, tick count
// and local time 0.
void reset();

// The nth call of operation from now on (1 for the next) fails with error;
// with persistent, so does every call after it.
void fail(Operation operation, int nth, std::uint32_t error, bool persistent);
// Calls of operation since reset, failed ones included.
int calls(Operation operation);
// Calls of operation that fail() made fail, since reset.
int failures(Operation operation);

// Handles of any kind made and not yet closed.
int open_handles();

// An open file holding bytes.
platform::Handle file_with_bytes(std::vector<unsigned char> bytes);
// size bytes of the file from offset; empty where they would run past its
// end. file must be one whose open succeeded.
std::vector<unsigned char> bytes_of(platform::Handle file,
                                    std::uint64_t offset, std::uint64_t size);
std::uint64_t size_of(platform::Handle file);
// Every successful ReadFile and WriteFile since reset, in order, by the
// byte position it started at.
struct Transfer {
  bool write;
  std::uint64_t position;
};
std::vector<Transfer> transfers();
// File handles made and not yet closed, those of failed opens included.
int open_files();
// Names passed to CreateFileA, in order.
std::vector<std::string> created_names();
// The handle the nth CreateFileA since reset returned (0 for the first),
// failed ones included; nullptr if there was no such call. Valid until the
// file is closed.
platform::Handle created_file(int nth);

// observer(file) is called with each file whose open succeeded as
// CloseHandle is about to close it (and so delete it), on the closing
// thread, free to read it; nullptr for none, as after reset.
void on_file_close(void (*observer)(platform::Handle file));

// Each QueryPerformanceCounter call returns the counter, then adds step.
void set_counter(std::int64_t value, std::int64_t step);
void set_frequency(std::int64_t counts_per_second);
// The tick count runs with the files, so that its reading tells what had
// happened by then: GetTickCount returns start plus step for each call of
// SetFilePointer, ReadFile and WriteFile since reset, failed ones too.
void set_ticks(std::uint32_t start, std::uint32_t step);
void set_local_time(int hour, int minute, int second);

std::string console_output();

}  // namespace fake

#endif  // QUILLAVERDIN_TESTS_FAKE_CONTROLS_H
