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

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <ftw.h>
#include <grp.h>
#include <sys/ioctl.h>

namespace support {
namespace {

double now_seconds() {
  return std::chrono::duration<double>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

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

}  // namespace

std::string make_scratch_dir(const std::string& label) {
  std::string pattern =
      std::string(QUILLAVERDIN_SCRATCH_ROOT) + "/scratch-" + label + "-XXXXXX";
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
  if (d == nullptr) return names;
  while (dirent* entry = readdir(d)) {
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

  std::vector<std::string> words{QUILLAVERDIN_BINARY};
  words.insert(words.end(), launch.arguments.begin(), launch.arguments.end());
  std::vector<char*> argv;
  for (std::string& word : words) argv.push_back(word.data());
  argv.push_back(nullptr);

  const pid_t pid = fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return child;
  }
  if (pid == 0) {
    setpgid(0, 0);  // signals to the child never reach the test runner
    if (launch.output == Output::kFile) {
      child_end = open(launch.output_path.c_str(), O_WRONLY);
    } else if (launch.output == Output::kTerminal) {
      setsid();
      ioctl(child_end, TIOCSCTTY, 0);
    }
    if (child_end < 0 || dup2(child_end, STDOUT_FILENO) < 0) _exit(126);
    if (chdir(launch.directory.c_str()) != 0) _exit(126);
    if (launch.as_other_user &&
        (setgroups(0, nullptr) != 0 || setgid(launch.gid) != 0 ||
         setuid(launch.uid) != 0)) {
      _exit(126);
    }
    signal(SIGPIPE, SIG_DFL);
    execv(argv[0], argv.data());
    _exit(127);
  }
  if (child_end >= 0) close(child_end);
  child.pid = pid;
  child.output_fd = parent_end;
  return child;
}

bool read_until(Child& child, const std::string& text, double seconds,
                std::string* seen) {
  const double deadline = now_seconds() + seconds;
  while (seen->find(text) == std::string::npos) {
    if (now_seconds() >= deadline) return false;
    if (child.output_fd < 0 || !read_some(child.output_fd, 20, seen)) {
      return seen->find(text) != std::string::npos;
    }
  }
  return true;
}

Outcome finish(Child& child, double seconds, std::string already_seen) {
  Outcome outcome;
  outcome.output = std::move(already_seen);
  const double start = now_seconds();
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
    if (!reaped && now_seconds() >= deadline) {
      outcome.timed_out = true;
      kill(child.pid, SIGKILL);
      waitpid(child.pid, &status, 0);
      reaped = true;
    }
  }
  // Whatever is still in the pipe or terminal.
  while (output_open && read_some(child.output_fd, 50, &outcome.output) &&
         now_seconds() < deadline + 1) {
  }
  if (child.output_fd >= 0) close(child.output_fd);
  child.output_fd = -1;
  outcome.seconds = now_seconds() - start;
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

}  // namespace support
