// Faults injected into the real binary's system calls by strace
// (-e inject), so that the program meets them at the kernel's own
// interface: errors, short transfers and interruptions, on chosen calls.
//
// strace counts each thread's calls on its own, from 1. The main thread's
// first pread64 calls are the dynamic loader's reads of the libraries,
// which must not fail, so pread64 faults are numbered past them: see
// loader_reads().
#ifndef QUILLAVERDIN_TESTS_SUPPORT_INJECTED_FAULTS_H
#define QUILLAVERDIN_TESTS_SUPPORT_INJECTED_FAULTS_H

#include <string>
#include <vector>

namespace support {

// Why strace cannot inject faults into the binary here ("" when it can).
std::string why_no_injection();

// For a test that needs injection, first thing:
//
//   if (support::skip_without_injection()) return;
//
// false where strace can inject (asked once per test program); otherwise
// the test is skipped, saying why, and true. The skip is
// support::skip_for_missing's, but a plain one under an emulator, which
// no install changes.
bool skip_without_injection();

struct Injection {
  std::string syscalls;  // one name, or several joined by commas
  std::string fault;     // strace's "error=EIO" or "retval=524288"
  int first;             // the first call of each thread's to fail
  int step;  // 0: that call only; 1: every call from then on; n: every nth
};

// Words for Launch::wrapper: strace following every thread, injecting the
// faults, its trace written to trace_file ("/dev/null": none kept). With
// only_path, faults and trace are limited to calls that name that path.
std::vector<std::string> strace_wrapper(
    const std::vector<Injection>& injections,
    const std::string& trace_file = "/dev/null",
    const std::string& only_path = "");

// How many pread64 calls the main thread makes before the program's own
// code runs (the dynamic loader's reads of the libraries), as a help
// request shows, asked once per test program; -1, with a failure added,
// when that cannot be told.
int loader_reads();

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_INJECTED_FAULTS_H
