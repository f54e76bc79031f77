#include "support/subprocess.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <grp.h>
#include <regex.h>
#include <sys/ioctl.h>

extern char** environ;

namespace support {
namespace {

// Reads what is there within timeout_ms; false at end of output.
bool read_some(int fd, int timeout_ms, std::string* out) {
  pollfd p{fd, POLLIN, 0};
  if (poll(&p, 1, timeout_ms) <= 0) return true;
  char buffer[4096];
  const ssize_t got = read(fd, buffer, sizeof buffer);
  if (got <= 0) return false;  // EOF, or EIO once a terminal's child is gone
  out->append(buffer, static_cast<std::size_t>(got));
  return true;
}

// The test's environment with the launch's entries added or replaced.
std::vector<std::string> child_environment(const Launch& launch) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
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

std::vector<char*> null_terminated(std::vector<std::string>& words) {
  std::vector<char*> pointers;
  for (std::string& word : words) pointers.push_back(word.data());
  pointers.push_back(nullptr);
  return pointers;
}

// The words that run a program built for the target: none natively; in a
// cross build the emulator and its options, its name looked up in PATH
// here because the child may not search (execve takes a path).
std::vector<std::string> emulator_command() {
  std::vector<std::string> words{QUILLAVERDIN_EMULATOR};
  if (words.empty() || words[0].find('/') != std::string::npos) return words;
  const char* path = std::getenv("PATH");
  std::string directories = path != nullptr ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= directories.size()) {
    std::size_t end = directories.find(':', start);
    if (end == std::string::npos) end = directories.size();
    const std::string candidate =
        directories.substr(start, end - start) + "/" + words[0];
    if (access(candidate.c_str(), X_OK) == 0) {
      words[0] = candidate;
      break;
    }
    start = end + 1;
  }
  return words;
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

void remove_tree(const std::string& dir) {
  if (dir.empty()) return;
  nftw(dir.c_str(),
       [](const char* path, const struct stat*, int, struct FTW*) {
         return remove(path);
       },
       16, FTW_DEPTH | FTW_PHYS);
}

Child spawn(const Launch& launch) {
  Child child;
  int parent_end = -1;
  int child_end = -1;
  if (launch.output == Output::kPipe) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
      ADD_FAILURE() << "pipe: " << std::strerror(errno);
      return child;
    }
    parent_end = ends[0];
    child_end = ends[1];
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
  std::vector<std::string> words = emulator_command();
  words.push_back(launch.binary);
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv = null_terminated(words);
  std::vector<std::string> environment = child_environment(launch);
  std::vector<char*> envp = null_terminated(environment);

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
    if (child_end != STDOUT_FILENO) close(child_end);
    if (chdir(launch.directory.c_str()) != 0) _exit(126);
    if (launch.as_other_user &&
        (setgroups(0, nullptr) != 0 || setgid(launch.gid) != 0 ||
         setuid(launch.uid) != 0)) {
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

Outcome finish(Child& child, double seconds, std::string already_seen) {
  Outcome outcome;
  outcome.output = std::move(already_seen);
  const double start = monotonic_seconds();
  const double deadline = start + seconds;
  int status = 0;
  bool reaped = false;
  bool output_open = child.output_fd >= 0;
  while (!reaped) {
    if (output_open) {
      output_open = read_some(child.output_fd, 20, &outcome.output);
    } else {
      usleep(5000);
    }
    reaped = waitpid(child.pid, &status, WNOHANG) == child.pid;
    if (!reaped && monotonic_seconds() >= deadline) {
      outcome.timed_out = true;
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      reaped = true;
    }
  }
  outcome.seconds = monotonic_seconds() - start;
  // Whatever is still in the pipe or terminal.
  while (output_open && read_some(child.output_fd, 50, &outcome.output) &&
         monotonic_seconds() < deadline + 1) {
  }
  if (child.output_fd >= 0) close(child.output_fd);
  child.output_fd = -1;
  outcome.exited = WIFEXITED(status);
  outcome.exit_code = outcome.exited ? WEXITSTATUS(status) : -1;
  outcome.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return outcome;
}

Outcome run(const Launch& launch, double seconds) {
  Child child = spawn(launch);
  if (child.pid < 0) return Outcome{};
  return finish(child, seconds);
}

std::string describe(const Outcome& outcome) {
  if (outcome.timed_out) return "timed out";
  if (outcome.exited) return "exit " + std::to_string(outcome.exit_code);
  return "signal " + std::to_string(outcome.signal) + " (" +
         strsignal(outcome.signal) + ")";
}

std::vector<std::string> crlf_lines(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    const std::size_t feed = output.find('\n', start);
    if (feed == std::string::npos) {
      ADD_FAILURE() << "output does not end with a line end: \""
                    << output.substr(start) << "\"";
      break;
    }
    if (feed == start || output[feed - 1] != '\r') {
      ADD_FAILURE() << "line " << lines.size() + 1
                    << " ends with a bare line feed: \""
                    << output.substr(start, feed - start) << "\"";
      lines.push_back(output.substr(start, feed - start));
    } else {
      lines.push_back(output.substr(start, feed - 1 - start));
    }
    start = feed + 1;
  }
  return lines;
}

std::vector<std::string> opening_patterns() {
  return {
      "Quillaverdin",
      "============",
      R"(No\. threads: 4)",
      R"(No\. blocks:  256)",
      "Block size:  1048576",
      "",
      "Starting test at ([01][0-9]|2[0-3]):[0-5][0-9]:[0-5][0-9]",
      "",
  };
}

std::vector<std::string> started_patterns() {
  std::vector<std::string> patterns = opening_patterns();
  for (int i = 0; i < 4; ++i) {
    patterns.push_back("Creating thread " + std::to_string(i));
  }
  patterns.push_back(R"(Waiting for threads to initialise \.\.\.)");
  patterns.push_back("Done");
  patterns.push_back("");
  patterns.push_back("Starting the test");
  return patterns;
}

namespace {

// Whole-line match of a POSIX extended regex (std::regex draws false
// maybe-uninitialized warnings from g++ 12 in sanitizer builds). With
// groups, fills in the parenthesised parts, [0] being the whole line.
bool line_matches(const std::string& line, const std::string& pattern,
                  std::vector<std::string>* groups = nullptr) {
  regex_t compiled;
  if (regcomp(&compiled, ("^" + pattern + "$").c_str(), REG_EXTENDED) != 0) {
    ADD_FAILURE() << "bad pattern /" << pattern << "/";
    return false;
  }
  regmatch_t parts[8];
  const bool matched = regexec(&compiled, line.c_str(), 8, parts, 0) == 0;
  if (matched && groups != nullptr) {
    groups->clear();
    for (std::size_t i = 0; i <= compiled.re_nsub && i < 8; ++i) {
      groups->push_back(
          parts[i].rm_so < 0
              ? std::string()
              : line.substr(static_cast<std::size_t>(parts[i].rm_so),
                            static_cast<std::size_t>(parts[i].rm_eo -
                                                     parts[i].rm_so)));
    }
  }
  regfree(&compiled);
  return matched;
}

}  // namespace

bool expect_lines_match(const std::vector<std::string>& lines,
                        std::size_t from,
                        const std::vector<std::string>& patterns) {
  for (std::size_t i = 0; i < patterns.size(); ++i) {
    if (from + i >= lines.size()) {
      ADD_FAILURE() << "output ends at line " << lines.size()
                    << "; expected a line matching /" << patterns[i] << "/";
      return false;
    }
    if (!line_matches(lines[from + i], patterns[i])) {
      ADD_FAILURE() << "line " << from + i + 1 << " is \"" << lines[from + i]
                    << "\"; expected /" << patterns[i] << "/";
      return false;
    }
  }
  return true;
}

namespace {

// "%8i": right-aligned in eight columns, or wider without padding.
bool padded_to_eight(const std::string& padding, const std::string& digits) {
  const std::size_t wanted = digits.size() < 8 ? 8 - digits.size() : 0;
  return padding.size() == wanted;
}

// The printed speed against count * 4 / time, allowing for the printed
// time and speed each being rounded to three decimals.
void expect_speed_follows(const char* what, long long count, double seconds,
                          double speed) {
  const double half = 0.0005;
  if (seconds <= half) {
    ADD_FAILURE() << what << ": time " << seconds << " too small to check";
    return;
  }
  const double volume = static_cast<double>(count) * 4.0;
  const double lowest = volume / (seconds + half) - half;
  const double highest = volume / (seconds - half) + half;
  EXPECT_GE(speed, lowest * (1 - 1e-12)) << what;
  EXPECT_LE(speed, highest * (1 + 1e-12)) << what;
}

}  // namespace

bool parse_clean_run(const std::string& output, ReportFigures* figures) {
  const std::vector<std::string> lines = crlf_lines(output);
  std::vector<std::string> patterns = started_patterns();
  patterns.push_back("Test finished");
  patterns.push_back("");
  const std::size_t report_start = patterns.size();
  patterns.push_back("Test time:       ([0-9]+) seconds");
  patterns.push_back(
      "Blocks read:     ( *)([0-9]+), total read time:  ([0-9]+\\.[0-9]{3}) "
      "seconds");
  patterns.push_back(
      "Blocks written:  ( *)([0-9]+), total write time: ([0-9]+\\.[0-9]{3}) "
      "seconds");
  patterns.push_back(R"(Av\. read speed:  ([0-9]+\.[0-9]{3}) MB/sec)");
  patterns.push_back(R"(Av\. write speed: ([0-9]+\.[0-9]{3}) MB/sec)");
  patterns.push_back("Finished");
  if (!expect_lines_match(lines, 0, patterns)) return false;
  if (lines.size() != patterns.size()) {
    ADD_FAILURE() << "unexpected line after \"Finished\": \""
                  << lines[patterns.size()] << "\"";
    return false;
  }

  std::vector<std::string> m;
  auto figures_of = [&](std::size_t index) {
    line_matches(lines[index], patterns[index], &m);
    return lines[index];
  };
  figures_of(report_start);
  figures->test_seconds = std::stoll(m[1]);

  std::string line = figures_of(report_start + 1);
  EXPECT_TRUE(padded_to_eight(m[1], m[2])) << line;
  figures->reads = std::stoll(m[2]);
  figures->read_seconds = std::stod(m[3]);

  line = figures_of(report_start + 2);
  EXPECT_TRUE(padded_to_eight(m[1], m[2])) << line;
  figures->writes = std::stoll(m[2]);
  figures->write_seconds = std::stod(m[3]);

  figures_of(report_start + 3);
  figures->read_speed = std::stod(m[1]);
  figures_of(report_start + 4);
  figures->write_speed = std::stod(m[1]);

  expect_speed_follows("read speed", figures->reads, figures->read_seconds,
                       figures->read_speed);
  expect_speed_follows("write speed", figures->writes, figures->write_seconds,
                       figures->write_speed);
  return true;
}

}  // namespace support
