#include "support/injected_faults.h"

#include <gtest/gtest.h>

#include <fstream>
#include <string>
#include <vector>

#include "support/missing.h"
#include "support/subprocess.h"

namespace support {
namespace {

constexpr double kHelpLimitSeconds = 60;

std::string when_expression(const Injection& injection) {
  const std::string first = std::to_string(injection.first);
  if (injection.step == 0) return first;
  if (injection.step == 1) return first + "+";
  return first + "+" + std::to_string(injection.step);
}

// The help request, behind a wrapper.
Outcome help_request(const std::vector<std::string>& wrapper) {
  Launch launch;
  launch.wrapper = wrapper;
  launch.arguments = {"/?"};
  return run(launch, kHelpLimitSeconds);
}

}  // namespace

std::string why_no_injection() {
  // Faults are aimed at the program's own calls, counted per thread; under
  // an emulator the calls are the emulator's, loader and all. The target's
  // own loader is no emulator: the calls are the program's.
  if (runs_under_emulator()) {
    return "the binary runs under an emulator, whose system calls are not "
           "the program's";
  }
  const std::string strace = find_program("strace");
  if (strace.empty()) return "strace is not installed (Debian package strace)";
  // A fault the help request cannot miss: its usage line is never written,
  // so it exits with 1 and prints nothing.
  const Outcome probe = help_request(strace_wrapper({{"write", "error=EIO", 1, 1}}));
  if (!probe.exited || probe.exit_code != 1 || !probe.output.empty()) {
    return "strace cannot inject faults into the binary here (help request "
           "under strace: " + describe(probe) + ", output \"" +
           probe.output + "\"); ptrace may be forbidden";
  }
  return "";
}

std::vector<std::string> strace_wrapper(
    const std::vector<Injection>& injections, const std::string& trace_file,
    const std::string& only_path) {
  // quiet: no lines of strace's own about threads coming and going or
  // about the path it follows. --seccomp-bpf: the tracee stops only at the
  // traced calls.
  std::vector<std::string> words = {
      find_program("strace"), "-f", "-e", "quiet=attach,exit,path-resolution",
      "--seccomp-bpf", "-o", trace_file};
  if (!only_path.empty()) {
    words.push_back("-P");
    words.push_back(only_path);
  }
  std::string traced;
  for (const Injection& injection : injections) {
    traced += (traced.empty() ? "" : ",") + injection.syscalls;
  }
  if (!traced.empty()) {
    words.push_back("-e");
    words.push_back("trace=" + traced);
  }
  for (const Injection& injection : injections) {
    words.push_back("-e");
    words.push_back("inject=" + injection.syscalls + ":" + injection.fault +
                    ":when=" + when_expression(injection));
  }
  return words;
}

bool skip_without_injection() {
  static const std::string why = why_no_injection();
  if (why.empty()) return false;
  if (runs_under_emulator()) {
    [] { GTEST_SKIP() << why; }();
  } else {
    skip_for_missing(why);
  }
  return true;
}

namespace {

int count_loader_reads() {
  const std::string dir = make_scratch_dir("loader-reads");
  if (dir.empty()) return -1;
  const std::string trace = dir + "/trace";
  const std::vector<std::string> wrapper = {find_program("strace"), "-e",
                                      "quiet=attach,exit",    "-o",
                                      trace,                  "-e",
                                      "trace=pread64"};
  const Outcome outcome = help_request(wrapper);
  int reads = -1;
  std::ifstream lines(trace);
  if (outcome.exited && outcome.exit_code == 0 && lines) {
    reads = 0;
    std::string line;
    while (std::getline(lines, line)) {
      if (line.rfind("pread64(", 0) == 0) ++reads;
    }
  } else {
    ADD_FAILURE() << "help request under strace: " << describe(outcome);
  }
  remove_tree(dir);
  return reads;
}

}  // namespace

int loader_reads() {
  static const int reads = count_loader_reads();
  return reads;
}

}  // namespace support
