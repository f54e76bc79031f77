/*
 * Supplies the benchmarks' measuring tools: clock and CPU-tick readings, buffers on a chosen page
 * size, and child processes timed from just before fork until they are reaped. CPU time and
 * huge-page figures are parsed out of the text in /proc/self. A failure of mmap, madvise, statfs,
 * pipe2, fork, read or wait4 ends the process through fail_with_reason, which reads errno and so
 * must come before another call can change it.
 */
#include "bench_util.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

#include "exit_statuses.h"

namespace {

constexpr std::size_t kHugePage = 2u << 20;

}  // namespace

void fail(const std::string& why) {
  std::fprintf(stderr, "bench: %s\n", why.c_str());
  std::exit(kExitBroken);
}

void fail_with_reason(const std::string& what) {
  fail(what + ": " + std::strerror(errno));
}

double now_seconds() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) + now.tv_nsec * 1e-9;
}

long user_ticks() {
  // Field 14 of /proc/self/stat; the name in field 2 may hold blanks, so
  // counting starts after its closing parenthesis.
  const std::string stat = read_line("/proc/self/stat");
  // The last parenthesis is the one to take, since the name may itself contain one.
  const std::size_t name_end = stat.rfind(')');
  if (name_end == std::string::npos) fail("cannot read /proc/self/stat");
  std::istringstream fields(stat.substr(name_end + 1));
  std::string field;
  // The first word after the name is field 3, so twelve reads leave field 14 in the string.
  for (int number = 3; number <= 14; ++number) fields >> field;
  return std::atol(field.c_str());
}

long ticks_per_second() { return sysconf(_SC_CLK_TCK); }

long ticks_of(const timeval& time) {
  const double seconds = static_cast<double>(time.tv_sec) + time.tv_usec * 1e-6;
  // Rounds because the product can land just below a whole tick: at 100 ticks a second, 0.29 s
  // must give 29, not 28.
  return std::lround(seconds * static_cast<double>(ticks_per_second()));
}

unsigned char* map_buffer(std::size_t size, bool huge) {
  // Rounds up to whole huge pages: 3 MiB becomes 4 MiB.
  const std::size_t length = (size + kHugePage - 1) / kHugePage * kHugePage;
  // One huge page more than needed, so that an aligned start fits inside.
  void* reserved = mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (reserved == MAP_FAILED) fail_with_reason("mmap");
  const auto start = reinterpret_cast<std::uintptr_t>(reserved);
  auto* block = reinterpret_cast<unsigned char*>(
      (start + kHugePage - 1) / kHugePage * kHugePage);
  // The advice has to precede the writes below, because the kernel picks the page size when a page
  // is first touched.
  if (madvise(block, length, huge ? MADV_HUGEPAGE : MADV_NOHUGEPAGE) != 0) {
    fail_with_reason("madvise");
  }
  // Touch with something other than zeros, in case the host treats zero
  // writes specially.
  for (std::size_t i = 0; i < length; ++i) {
    block[i] = static_cast<unsigned char>(i * 131u + 7u);
  }
  return block;
}

long huge_kb_at(const void* address) {
  std::ifstream smaps("/proc/self/smaps");
  const auto where = reinterpret_cast<std::uintptr_t>(address);
  std::string line;
  bool inside = false;
  while (std::getline(smaps, line)) {
    unsigned long low = 0;
    unsigned long high = 0;
    // A mapping's header line has a blank before its first colon; an attribute line such as
    // AnonHugePages has the colon first.
    if (std::sscanf(line.c_str(), "%lx-%lx ", &low, &high) == 2 &&
        line.find(':') > line.find(' ')) {
      inside = where >= low && where < high;
      continue;
    }
    long kb = 0;
    if (inside && std::sscanf(line.c_str(), "AnonHugePages: %ld kB", &kb) == 1) {
      return kb;
    }
  }
  // Also the answer when no listed mapping holds the address.
  return -1;
}

std::string read_line(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  return line;
}

std::string trimmed(std::string text) {
  while (!text.empty() &&
         std::isspace(static_cast<unsigned char>(text.back())) != 0) {
    text.pop_back();
  }
  return text;
}

bool on_memory_file_system() {
  struct statfs info {};
  if (statfs(".", &info) != 0) fail_with_reason("statfs");
  return info.f_type == TMPFS_MAGIC || info.f_type == RAMFS_MAGIC;
}

ChildRun run_child(const std::vector<std::string>& argv, bool no_thp) {
  int pipe_fds[2];
  // Close-on-exec keeps the pipe's original ends out of the program; the copy dup2 makes on
  // standard output stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) fail_with_reason("pipe");
  std::vector<char*> args;
  for (const std::string& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);

  const double start = now_seconds();
  const pid_t pid = fork();
  if (pid < 0) fail_with_reason("fork");
  if (pid == 0) {
    dup2(pipe_fds[1], STDOUT_FILENO);
    // _exit skips the exit handlers and stdio buffers inherited from the parent.
    if (no_thp && prctl(PR_SET_THP_DISABLE, 1, 0, 0, 0) != 0) _exit(126);
    execv(args[0], args.data());
    _exit(127);
  }
  // While the parent held this end open, the read loop would never see end of file.
  close(pipe_fds[1]);
  ChildRun run{};
  char chunk[4096];
  ssize_t got;
  // Drains the pipe before waiting: a child that fills it would block and never exit.
  while ((got = read(pipe_fds[0], chunk, sizeof chunk)) != 0) {
    if (got < 0) {
      if (errno == EINTR) continue;
      fail_with_reason("read");
    }
    run.output.append(chunk, static_cast<std::size_t>(got));
  }
  close(pipe_fds[0]);
  while (wait4(pid, &run.status, 0, &run.usage) < 0) {
    if (errno != EINTR) fail_with_reason("wait4");
  }
  run.seconds = now_seconds() - start;
  return run;
}

double number_after(const std::string& text, const std::string& label) {
  const std::size_t at = text.find(label);
  if (at == std::string::npos) return NAN;
  // Gives 0 when the label is there but no number follows it.
  return std::strtod(text.c_str() + at + label.size(), nullptr);
}
