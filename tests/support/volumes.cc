#include "support/volumes.h"

#include <fcntl.h>
#include <linux/loop.h>
#include <sched.h>
#include <sys/ioctl.h>
// Also BLKSSZGET; <linux/fs.h> beside it breaks glibc 2.31's enum of the
// mount flags.
#include <sys/mount.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "support/subprocess.h"

namespace support {
namespace {

constexpr double kToolLimitSeconds = 120;
// Free loop devices that other processes take first before the test gives up.
constexpr int kLoopAttempts = 16;

std::string not_root(const std::string& what) {
  if (geteuid() == 0) return "";
  return what + " needs root; running as uid " + std::to_string(geteuid());
}

}  // namespace

std::string use_private_mounts() {
  const std::string why = not_root("a mount namespace of the test's own");
  if (!why.empty()) return why;
  if (unshare(CLONE_NEWNS) != 0) {
    return std::string("unshare(CLONE_NEWNS): ") + std::strerror(errno);
  }
  // Otherwise mounts made here would still reach the namespaces that share
  // ours by propagation.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    return std::string("making / private: ") + std::strerror(errno);
  }
  return "";
}

std::string mount_on(const std::string& dir, const std::string& source,
                     const std::string& type, unsigned long flags,
                     const char* options) {
  const std::string why = not_root("mounting " + type);
  if (!why.empty()) return why;
  if (mount(source.c_str(), dir.c_str(), type.c_str(), flags, options) != 0) {
    const int error = errno;
    const std::string failed = "mount -t " + type + " " + source + " on " +
                               dir + ": " + std::strerror(error);
    if (error != EPERM && error != EACCES && error != ENODEV) {
      ADD_FAILURE() << failed;
    }
    return failed + " (no such mount possible here)";
  }
  return "";
}

void unmount(const std::string& dir) {
  if (umount(dir.c_str()) != 0) {
    ADD_FAILURE() << "umount " << dir << ": " << std::strerror(errno);
    umount2(dir.c_str(), MNT_DETACH);
  }
}

std::string attach_loop_device(const std::string& image, long long bytes,
                               int sector_size, std::string* device,
                               int* holder) {
  const std::string why = not_root("a loop device");
  if (!why.empty()) return why;
  const int backing =
      open(image.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (backing < 0 || ftruncate(backing, bytes) != 0) {
    ADD_FAILURE() << "image " << image << ": " << std::strerror(errno);
    if (backing >= 0) close(backing);
    return "no image file";
  }
  const int control = open("/dev/loop-control", O_RDWR | O_CLOEXEC);
  if (control < 0) {
    close(backing);
    return std::string("no loop devices here (/dev/loop-control: ") +
           std::strerror(errno) + ")";
  }
  // Configured whole in one call, clearing itself from the first moment:
  // a test killed at any point after it leaves nothing attached. Another
  // process may take the free device first; then the next is tried.
  loop_config config{};
  config.fd = static_cast<unsigned>(backing);
  config.block_size = static_cast<unsigned>(sector_size);
  config.info.lo_flags = LO_FLAGS_AUTOCLEAR;
  std::string attached;
  std::string failed;
  for (int attempt = 0; attempt < kLoopAttempts && attached.empty();
       ++attempt) {
    const int number = ioctl(control, LOOP_CTL_GET_FREE);
    if (number < 0) {
      failed = std::string("no free loop device: ") + std::strerror(errno);
      break;
    }
    const std::string path = "/dev/loop" + std::to_string(number);
    const int fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0 && ioctl(fd, LOOP_CONFIGURE, &config) == 0) {
      attached = path;
      *holder = fd;
      continue;
    }
    const int error = errno;
    if (fd >= 0) close(fd);
    failed = path + ": " + std::strerror(error);
    if (error == EINVAL || error == ENOTTY) {
      failed += " (before Linux 5.8 there is no LOOP_CONFIGURE)";
      break;
    }
    if (error != EBUSY) break;
  }
  close(control);
  close(backing);  // an attached device holds the file itself
  if (attached.empty()) return "no loop device to be had: " + failed;
  *device = attached;
  return "";
}

int logical_sector_size(const std::string& device) {
  const int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
  int size = -1;
  if (fd < 0 || ioctl(fd, BLKSSZGET, &size) != 0) {
    ADD_FAILURE() << "sector size of " << device << ": "
                  << std::strerror(errno);
    size = -1;
  }
  if (fd >= 0) close(fd);
  return size;
}

bool run_tool(const std::vector<std::string>& command) {
  if (command.empty() || command[0].empty()) {
    ADD_FAILURE() << "no such tool";
    return false;
  }
  Launch launch;
  launch.binary = command[0];
  launch.for_target = false;
  launch.arguments.assign(command.begin() + 1, command.end());
  const Outcome outcome = run(launch, kToolLimitSeconds);
  if (outcome.exited && outcome.exit_code == 0) return true;
  std::string words;
  for (const std::string& word : command) words += " " + word;
  ADD_FAILURE() << "command" << words << ": " << describe(outcome)
                << "; output: " << outcome.output;
  return false;
}

DirectIo probe_direct_io(const std::string& dir) {
  const std::string probe = dir + "/direct-io-probe";
  const int fd = open(probe.c_str(), O_RDWR | O_CREAT | O_DIRECT, 0600);
  const int error = errno;
  if (fd >= 0) close(fd);
  unlink(probe.c_str());
  if (fd >= 0) return DirectIo::kAccepted;
  return error == EINVAL ? DirectIo::kRefused : DirectIo::kAny;
}

}  // namespace support
