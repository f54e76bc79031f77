#include "support/own_user.h"

#include <dirent.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <sstream>

namespace support {
namespace {

// Far above the ids of accounts and dynamic users (below 65536). Ids this
// high are handed out only to containers' users, whose processes show in
// /proc like any other and are passed over. With pid_max at most 2^22,
// every id tried stays below 2^31.
constexpr unsigned kOwnIdBase = 0x60000000u;
constexpr unsigned kPidLimit = 1u << 22;
constexpr int kIdsTried = 8;

// Copies the file at from to a new file at to with the given mode.
bool copy_file(const std::string& from, const std::string& to, mode_t mode) {
  std::ifstream in(from, std::ios::binary);
  std::ofstream out(to, std::ios::binary);
  out << in.rdbuf();
  out.close();
  return in && out && chmod(to.c_str(), mode) == 0;
}

// The id for this test process: its pid above the base, or the next of
// kIdsTried such ids that no process has and no account names; 0 when
// there is none.
unsigned free_id() {
  for (int i = 0; i < kIdsTried; ++i) {
    const unsigned id = kOwnIdBase + static_cast<unsigned>(getpid()) +
                        static_cast<unsigned>(i) * kPidLimit;
    if (getpwuid(id) == nullptr && getgrgid(id) == nullptr && !id_in_use(id)) {
      return id;
    }
  }
  return 0;
}

// Steps of the probe child, as its exit codes.
constexpr int kNoGroups = 10;
constexpr int kNoGid = 11;
constexpr int kNoUid = 12;
constexpr int kNoSearch = 13;

// Becomes id in a child of its own and looks for binary; "" when it can
// run it, else why not.
std::string why_id_cannot_reach(unsigned id, const std::string& binary) {
  const pid_t pid = fork();
  if (pid < 0) return std::string("fork: ") + std::strerror(errno);
  if (pid == 0) {
    // After fork only calls safe in a child of a threaded process.
    if (setgroups(0, nullptr) != 0) _exit(kNoGroups);
    if (setgid(id) != 0) _exit(kNoGid);
    if (setuid(id) != 0) _exit(kNoUid);
    if (access(binary.c_str(), X_OK) != 0) _exit(kNoSearch);
    _exit(0);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return std::string("waitpid: ") + std::strerror(errno);
  }
  const std::string who = "uid and gid " + std::to_string(id);
  if (!WIFEXITED(status)) return "the probe as " + who + " was killed";
  switch (WEXITSTATUS(status)) {
    case 0:
      return "";
    case kNoGroups:
    case kNoGid:
    case kNoUid:
      return "cannot become " + who +
             " (a user namespace that maps too few ids?)";
    case kNoSearch:
      return who + " cannot reach or execute " + binary;
    default:
      return "the probe as " + who + " exited " +
             std::to_string(WEXITSTATUS(status));
  }
}

}  // namespace

bool id_in_use(unsigned id) {
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return true;  // nothing can say it is free
  bool used = false;
  while (!used) {
    const dirent* entry = readdir(proc);
    if (entry == nullptr) break;
    if (entry->d_name[0] < '0' || entry->d_name[0] > '9') continue;
    std::ifstream status(std::string("/proc/") + entry->d_name + "/status");
    std::string line;
    while (!used && std::getline(status, line)) {
      if (line.rfind("Uid:", 0) != 0 && line.rfind("Gid:", 0) != 0) continue;
      std::istringstream ids(line.substr(4));
      unsigned value = 0;
      while (ids >> value) used = used || value == id;
    }
  }
  closedir(proc);
  return used;
}

std::string launch_as_own_user(Launch* launch, std::string* stage) {
  if (geteuid() != 0) return "changing user needs root";
  const unsigned id = free_id();
  if (id == 0) {
    return "no id for the test's own user: every one tried is in use, or "
           "/proc cannot be read to tell";
  }
  *stage = make_scratch_dir("quillaverdin-own-user", "/tmp");
  if (stage->empty()) return "no directory under /tmp";
  if (chmod(stage->c_str(), 0755) != 0) {
    ADD_FAILURE() << "chmod " << *stage << ": " << std::strerror(errno);
    return "no directory under /tmp for another user";
  }
  const std::string binary = *stage + "/quillaverdin";
  if (!copy_file(QUILLAVERDIN_BINARY, binary, 0755)) {
    ADD_FAILURE() << "cannot copy the binary to " << binary;
    return "no copy of the binary for another user";
  }
  struct statvfs volume {};
  if (statvfs(stage->c_str(), &volume) == 0 &&
      (volume.f_flag & ST_NOEXEC) != 0) {
    return "/tmp is mounted noexec: no program can run from it";
  }
  const std::string why = why_id_cannot_reach(id, binary);
  if (!why.empty()) return why;

  launch->binary = binary;
  launch->directory = *stage;
  launch->as_other_user = true;
  launch->uid = id;
  launch->gid = id;
  // Without the limits the test sets: they are what it tests, not what
  // may keep the user from starting the program.
  Launch help = *launch;
  help.arguments = {"/?"};
  help.limits.clear();
  const Outcome probe = run(help, 20);
  if (!probe.exited || probe.exit_code != 0) {
    return "uid " + std::to_string(id) + " cannot run " + binary + " (" +
           describe(probe) + "), which printed: " + probe.output;
  }
  return "";
}

}  // namespace support
