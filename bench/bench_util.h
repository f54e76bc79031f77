// Helpers shared by the benchmarks: failing, a precise clock, buffers on a
// chosen page size and child processes.
#ifndef QUILLAVERDIN_BENCH_BENCH_UTIL_H
#define QUILLAVERDIN_BENCH_BENCH_UTIL_H

#include <sys/resource.h>

#include <cstddef>
#include <string>
#include <vector>

// Print "bench: " and why (with the system's reason: what failed), then
// end the benchmark with kExitBroken.
[[noreturn]] void fail(const std::string& why);
[[noreturn]] void fail_with_reason(const std::string& what);

// Monotonic seconds, nanosecond resolution.
double now_seconds();
// CPU time this process (all its threads) has spent in user mode, in
// clock ticks (ticks_per_second() of them a second), as the kernel counts
// it: a figure finer than a tick would claim a precision it does not have.
long user_ticks();
long ticks_per_second();
// A child's user time from its rusage, in the same ticks.
long ticks_of(const timeval& time);

// Anonymous memory of size bytes, touched, on 2 MiB huge pages
// (huge = true: aligned, MADV_HUGEPAGE before the first touch) or on
// ordinary 4 KiB pages (MADV_NOHUGEPAGE). Exits on failure.
unsigned char* map_buffer(std::size_t size, bool huge);
// Kilobytes of the mapping holding address that lie in huge pages
// (AnonHugePages in /proc/self/smaps), or -1 when it cannot be read.
long huge_kb_at(const void* address);

// First line of a text file, "" when it cannot be read.
std::string read_line(const std::string& path);
// text without the blanks and line ends it ends with.
std::string trimmed(std::string text);
// True when the current directory lies on tmpfs or ramfs.
bool on_memory_file_system();

// A finished child process.
struct ChildRun {
  int status;        // as from wait4
  rusage usage;      // the child's own resources
  std::string output;  // its standard output
  double seconds;    // wall time from start to end
};
// Runs argv[0] with standard output on a pipe. With no_thp the child
// disables transparent huge pages for itself (PR_SET_THP_DISABLE, kept
// across exec) before it starts the program.
ChildRun run_child(const std::vector<std::string>& argv, bool no_thp);

// The number after label in text, or nan when label does not occur.
double number_after(const std::string& text, const std::string& label);

#endif  // QUILLAVERDIN_BENCH_BENCH_UTIL_H
