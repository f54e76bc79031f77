#include "support/subprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <ftw.h>
#include <grp.h>
#include <sys/ioctl.h>

extern char** environ;

namespace support {

bool read_some(int fd, int timeout_ms, std::string* out) {
  pollfd p{fd, POLLIN, 0};
  const int ready = poll(&p, 1, timeout_ms);
  if (ready == 0 || (ready < 0 && errno == EINTR)) return true;
  if (ready < 0) {
    ADD_FAILURE() << "poll on the child's output: " << std::strerror(errno);
    return false;
  }
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got > 0) {
    out->append(buffer, static_cast<std::size_t>(got));
    return true;
  }
  // EIO: a terminal whose other side the child and its heirs have closed.
  if (got == 0 || errno == EIO) return false;
  if (errno == EINTR || errno == EAGAIN) return true;
  ADD_FAILURE() << "read of the child's output: " << std::strerror(errno);
  return false;
}

namespace {

// The test's environment with the launch's entries added or replaced.
std::vector<std::string> child_environment(const Launch& launch) {
  std::vector<std::string> entries;
  for (char** entry = environ;
       !launch.empty_environment && *entry != nullptr; ++entry) {
    const std::string text = *entry;
    bool replaced = false;
    for (const std::string& extra : launch.environment) {
      const std::size_t name_end = extra.find('=');
      if (text.compare(0, name_end + 1, extra, 0, name_end + 1) == 0) {
        replaced = true;
      }
    }
    if (!replaced) entries.push_back(text);
  }
  entries.insert(entries.end(), launch.environment.begin(),
                 launch.environment.end());
  return entries;
}

// Where the low 32 bits of a call's argument lie in seccomp_data.
constexpr std::uint32_t argument_low_word(int argument) {
  return static_cast<std::uint32_t>(
      offsetof(seccomp_data, args) + 8 * static_cast<std::size_t>(argument) +
      (__BYTE_ORDER__ == __ORDER_BIG_ENDIAN__ ? 4 : 0));
}

sock_filter statement(std::uint16_t code, std::uint32_t value) {
  return sock_filter{code, 0, 0, value};
}

// Goes on with the next instruction when the accumulator equals value,
// otherwise skips the next skip instructions.
sock_filter unless_equal_skip(std::uint32_t value, std::uint8_t skip) {
  return sock_filter{BPF_JMP | BPF_JEQ | BPF_K, 0, skip, value};
}

// A seccomp program that refuses the calls and allows everything else. It
// does not check the architecture: a test's child never switches ABI.
std::vector<sock_filter> refusing_filter(
    const std::vector<RefusedCall>& calls) {
  const sock_filter load_number =
      statement(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr));
  std::vector<sock_filter> program{load_number};
  for (const RefusedCall& call : calls) {
    const auto number = static_cast<std::uint32_t>(call.number);
    const sock_filter refuse = statement(
        BPF_RET | BPF_K,
        SECCOMP_RET_ERRNO |
            (static_cast<std::uint32_t>(call.error) & SECCOMP_RET_DATA));
    if (call.flags_argument < 0) {
      program.push_back(unless_equal_skip(number, 1));
      program.push_back(refuse);
      continue;
    }
    const auto flags = static_cast<std::uint32_t>(call.flags);
    // Another call skips the four that test the flags, to the reload.
    program.push_back(unless_equal_skip(number, 4));
    program.push_back(statement(BPF_LD | BPF_W | BPF_ABS,
                                argument_low_word(call.flags_argument)));
    program.push_back(statement(BPF_ALU | BPF_AND | BPF_K, flags));
    program.push_back(unless_equal_skip(flags, 1));
    program.push_back(refuse);
    program.push_back(load_number);
  }
  program.push_back(statement(BPF_RET | BPF_K, SECCOMP_RET_ALLOW));
  return program;
}

std::vector<char*> null_terminated(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

}  // namespace

void reset_signals() {
  for (int number = 1; number < NSIG; ++number) {
    if (number != SIGKILL && number != SIGSTOP) signal(number, SIG_DFL);
  }
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);
}

std::vector<std::string> nameless_open_files(pid_t pid,
                                             const std::string& dir) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  const std::string prefix = dir + "/";
  const std::string suffix = " (deleted)";
  std::vector<std::string> paths;
  for (const std::string& fd : list_dir(fds)) {
    const std::string link = fds + "/" + fd;
    char target[4096];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0 && errno == ENOENT) continue;  // closed since the listing
    if (length <= 0) {
      ADD_FAILURE() << "readlink " << link << ": " << std::strerror(errno);
      continue;
    }
    const std::string path(target, static_cast<std::size_t>(length));
    if (path.compare(0, prefix.size(), prefix) == 0 &&
        path.size() > suffix.size() &&
        path.compare(path.size() - suffix.size(), suffix.size(), suffix) == 0) {
      paths.push_back(link);
    }
  }
  return paths;
}

double monotonic_seconds() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string make_scratch_dir(const std::string& label,
                             const std::string& root) {
  std::string pattern = root + "/scratch-" + label + "-XXXXXX";
  std::vector<char> path(pattern.begin(), pattern.end());
  path.push_back('\0');
  if (mkdtemp(path.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp " << pattern << ": " << std::strerror(errno);
    return "";
  }
  return path.data();
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  DIR* d = opendir(dir.c_str());
  if (d == nullptr) {
    ADD_FAILURE() << "opendir " << dir << ": " << std::strerror(errno);
    return names;
  }
  for (;;) {
    // readdir tells its end from its failure only by errno.
    errno = 0;
    const dirent* entry = readdir(d);
    if (entry == nullptr) {
      if (errno != 0) {
        ADD_FAILURE() << "readdir " << dir << ": " << std::strerror(errno);
      }
      break;
    }
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(d);
  return names;
}

bool runs_under_emulator() {
  const std::vector<std::string> words = emulator_command();
  if (words.empty()) return false;
  const std::string name = words[0].substr(words[0].rfind('/') + 1);
  return name.rfind("ld-", 0) != 0;
}

std::vector<std::string> emulator_command() {
  std::vector<std::string> words{QUILLAVERDIN_EMULATOR};
  if (!words.empty() && words[0].find('/') == std::string::npos) {
    const std::string found = find_program(words[0]);
    if (!found.empty()) words[0] = found;
  }
  return words;
}

std::string find_program(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string directories = path == nullptr ? "" : path;
  directories += ":/usr/sbin:/sbin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string directory = directories.substr(start, end - start);
    if (!directory.empty()) {
      const std::string candidate = directory + "/" + name;
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return "";
}

void remove_tree(const std::string& dir) {
  if (dir.empty()) return;
  // nftw stops at the first name that cannot be removed, with its errno.
  if (nftw(dir.c_str(),
           [](const char* path, const struct stat*, int, struct FTW*) {
             return remove(path);
           },
           16, FTW_DEPTH | FTW_PHYS) != 0) {
    ADD_FAILURE() << "removing " << dir << ": " << std::strerror(errno);
  }
}

Child spawn(const Launch& launch) {
  Child child;
  int parent_end = -1;
  int child_end = -1;
  if (launch.output == Output::kPipe ||
      launch.output == Output::kPipeWithoutReader) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return child;
    }
    parent_end = ends[0];
    child_end = ends[1];
    if (launch.output == Output::kPipeWithoutReader) {
      close(parent_end);
      parent_end = -1;
    }
  } else if (launch.output == Output::kTerminal) {
    // Raw mode: the terminal must pass the program's bytes unchanged.
    termios raw{};
    cfmakeraw(&raw);
    if (openpty(&parent_end, &child_end, nullptr, &raw, nullptr) != 0) {
      ADD_FAILURE() << "openpty: " << std::strerror(errno);
      return child;
    }
    fcntl(parent_end, F_SETFD, FD_CLOEXEC);
  }

  // Built before fork: the child may only make async-signal-safe calls.
  std::vector<std::string> words = launch.wrapper;
  if (launch.for_target) {
    const std::vector<std::string> emulator = emulator_command();
    words.insert(words.end(), emulator.begin(), emulator.end());
  }
  words.push_back(launch.binary);
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv = null_terminated(words);
  std::vector<std::string> environment = child_environment(launch);
  std::vector<char*> envp = null_terminated(environment);
  std::vector<sock_filter> filter = refusing_filter(launch.refused_calls);
  const sock_fprog refusals{static_cast<unsigned short>(filter.size()),
                            filter.data()};

  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return child;
  }
  if (pid == 0) {
    // Its own process group, so signals to the child never reach the test
    // runner. On a terminal, its own session (which makes the group too;
    // setsid fails for a group leader) with the terminal as its own.
    if (launch.output == Output::kTerminal) {
      setsid();
      ioctl(child_end, TIOCSCTTY, 0);
    } else {
      setpgid(0, 0);
    }
    if (launch.output == Output::kFile) {
      child_end = open(launch.output_path.c_str(), O_WRONLY);
    }
    if (child_end < 0 || dup2(child_end, STDOUT_FILENO) < 0) _exit(126);
    if (launch.input_from_terminal && launch.output == Output::kTerminal &&
        dup2(child_end, STDIN_FILENO) < 0) {
      _exit(126);
    }
    if (child_end != STDOUT_FILENO) close(child_end);
    if (chdir(launch.directory.c_str()) != 0) _exit(126);
    if (launch.as_other_user &&
        (setgroups(0, nullptr) != 0 || setgid(launch.gid) != 0 ||
         setuid(launch.uid) != 0)) {
      _exit(126);
    }
    for (const ResourceLimit& limit : launch.limits) {
      const rlimit set{limit.soft, limit.hard == 0 ? limit.soft : limit.hard};
      if (setrlimit(limit.resource, &set) != 0) _exit(126);
    }
    if (launch.input_closed) close(STDIN_FILENO);
    if (!launch.refused_calls.empty() &&
        (prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0 ||
         prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &refusals) != 0)) {
      _exit(126);
    }
    reset_signals();
    execve(argv[0], argv.data(), envp.data());
    _exit(127);
  }
  if (child_end >= 0) close(child_end);
  child.pid = pid;
  child.output_fd = parent_end;
  return child;
}

std::string file_contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return in ? text.str() : "<unreadable>";
}

bool read_until(Child& child, const std::string& text, double seconds,
                std::string* seen) {
  const double deadline = monotonic_seconds() + seconds;
  while (seen->find(text) == std::string::npos) {
    if (monotonic_seconds() >= deadline) return false;
    if (child.output_fd < 0 || !read_some(child.output_fd, 20, seen)) {
      return seen->find(text) != std::string::npos;
    }
  }
  return true;
}

namespace {

// waitpid for pid, retried when a signal interrupts it; false, with a
// failure added, when the child cannot be waited for (reaped elsewhere, not
// ours): its status is then unknown, never "exit 0".
bool wait_for(pid_t pid, int* status, int options, bool* reaped) {
  for (;;) {
    const pid_t got = waitpid(pid, status, options);
    if (got >= 0) {
      *reaped = got == pid;
      return true;
    }
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid " << pid << ": " << std::strerror(errno);
      return false;
    }
  }
}

}  // namespace

Outcome finish(Child& child, double seconds, std::string already_seen) {
  Outcome outcome;
  outcome.output = std::move(already_seen);
  const double start = monotonic_seconds();
  const double deadline = start + seconds;
  int status = 0;
  bool reaped = false;
  bool waitable = true;
  bool output_open = child.output_fd >= 0;
  while (!reaped && waitable) {
    if (output_open) {
      output_open = read_some(child.output_fd, 20, &outcome.output);
    } else {
      usleep(5000);
    }
    waitable = wait_for(child.pid, &status, WNOHANG, &reaped);
    if (waitable && !reaped && monotonic_seconds() >= deadline) {
      outcome.timed_out = true;
      kill(-child.pid, SIGKILL);
      kill(child.pid, SIGKILL);
      waitable = wait_for(child.pid, &status, 0, &reaped);
    }
  }
  outcome.seconds = monotonic_seconds() - start;
  // Whatever is still in the pipe or terminal.
  while (output_open && read_some(child.output_fd, 50, &outcome.output) &&
         monotonic_seconds() < deadline + 1) {
  }
  if (child.output_fd >= 0) close(child.output_fd);
  child.output_fd = -1;
  if (!reaped) return outcome;  // neither exited nor signalled: unknown
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

namespace {

// True once every thread of pid has begun to exit (or is a zombie).
bool all_threads_exiting(pid_t pid) {
  constexpr unsigned long kExitingFlag = 0x4;  // PF_EXITING
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  int seen = 0;
  for (const std::string& task : list_dir(tasks)) {
    std::ifstream stat_file(tasks + "/" + task + "/stat");
    std::string stat_line;
    if (!std::getline(stat_file, stat_line)) continue;  // already gone
    ++seen;
    // After "pid (comm)": state ppid pgrp session tty_nr tpgid flags.
    std::istringstream fields(stat_line.substr(stat_line.rfind(')') + 2));
    std::string state;
    long skipped = 0;
    unsigned long flags = 0;
    fields >> state >> skipped >> skipped >> skipped >> skipped >> skipped >>
        flags;
    if (state != "Z" && state != "X" && (flags & kExitingFlag) == 0) {
      return false;
    }
  }
  return seen > 0;  // a zombie keeps its leader's entry until reaped
}

}  // namespace

double wait_until_stopped(pid_t pid, double seconds) {
  const double start = monotonic_seconds();
  while (!all_threads_exiting(pid)) {
    if (monotonic_seconds() - start >= seconds) return -1;
    usleep(5000);
  }
  return monotonic_seconds() - start;
}

Outcome run(const Launch& launch, double seconds) {
  Child child = spawn(launch);
  if (child.pid < 0) return Outcome{};
  return finish(child, seconds);
}

std::string describe(const Outcome& outcome) {
  if (outcome.timed_out) return "timed out";
  if (outcome.exited) return "exit " + std::to_string(outcome.exit_code);
  if (outcome.signal == 0) return "never reaped";
  return "signal " + std::to_string(outcome.signal) + " (" +
         strsignal(outcome.signal) + ")";
}

}  // namespace support
