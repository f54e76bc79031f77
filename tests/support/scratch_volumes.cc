#include "support/scratch_volumes.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "support/missing.h"
#include "support/volumes.h"

namespace support {
namespace {

constexpr double kMountLimitSeconds = 30;

const std::string& why_no_private_mounts() {
  static const std::string why = use_private_mounts();
  return why;
}

bool is_mount_point(const std::string& dir) {
  struct stat inner {};
  struct stat outer {};
  return stat(dir.c_str(), &inner) == 0 &&
         stat((dir + "/..").c_str(), &outer) == 0 &&
         inner.st_dev != outer.st_dev;
}

}  // namespace

void ScratchVolumes::SetUp() {
  if (!why_no_private_mounts().empty()) {
    return skip_for_missing(why_no_private_mounts());
  }
  dir_ = make_scratch_dir("volumes");
  ASSERT_FALSE(dir_.empty());
}

void ScratchVolumes::TearDown() {
  for (auto at = mounts_.rbegin(); at != mounts_.rend(); ++at) unmount(*at);
  for (Child& daemon : daemons_) {
    const Outcome ended = finish(daemon, kMountLimitSeconds);
    EXPECT_FALSE(ended.timed_out) << "bindfs did not end after its unmount";
  }
  // Each device goes at its last close: this one, now that its mounts are
  // gone, or a moment later, once whoever probed it lets go.
  for (const int holder : loop_holders_) close(holder);
  if (!dir_.empty()) remove_tree(dir_);
}

std::string ScratchVolumes::directory(const std::string& name) {
  const std::string path = dir_ + "/" + name;
  EXPECT_EQ(mkdir(path.c_str(), 0755), 0) << path << ": "
                                          << std::strerror(errno);
  return path;
}

std::string ScratchVolumes::loop_device(const std::string& name,
                                        long long bytes, int sector_size,
                                        std::string* device) {
  int holder = -1;
  const std::string why = attach_loop_device(
      dir_ + "/" + name + ".image", bytes, sector_size, device, &holder);
  if (!why.empty()) return why;
  loop_holders_.push_back(holder);
  EXPECT_EQ(logical_sector_size(*device), sector_size) << *device;
  return "";
}

std::string ScratchVolumes::make_file_system(
    const std::string& mkfs, const std::vector<std::string>& arguments) {
  const std::string tool = find_program(mkfs);
  if (tool.empty()) return mkfs + " is not installed";
  std::vector<std::string> command = {tool};
  command.insert(command.end(), arguments.begin(), arguments.end());
  return run_tool(command) ? "" : mkfs + " failed";
}

std::string ScratchVolumes::mount_source(const std::string& name,
                                         const std::string& source,
                                         const std::string& type,
                                         unsigned long flags,
                                         const char* options,
                                         std::string* point) {
  *point = directory(name);
  const std::string why = mount_on(*point, source, type, flags, options);
  if (why.empty()) mounts_.push_back(*point);
  return why;
}

std::string ScratchVolumes::mount_type(const std::string& name,
                                       const std::string& type,
                                       unsigned long flags,
                                       const char* options,
                                       std::string* point) {
  return mount_source(name, type, type, flags, options, point);
}

std::string ScratchVolumes::loop_volume(const std::string& name,
                                        const LoopFileSystem& fs,
                                        std::string* point,
                                        std::string* device) {
  if (find_program(fs.mkfs).empty()) return fs.mkfs + " is not installed";
  std::string attached;
  std::string why =
      loop_device(name, fs.image_bytes, fs.sector_size, &attached);
  if (!why.empty()) return why;
  if (device != nullptr) *device = attached;
  std::vector<std::string> arguments = fs.options;
  arguments.push_back(attached);
  why = make_file_system(fs.mkfs, arguments);
  if (!why.empty()) return why;
  return mount_source(name, attached, fs.type, 0, fs.mount_options, point);
}

std::string ScratchVolumes::overlay(const std::string& base,
                                    std::string* merged, std::string* upper) {
  const std::string lower = base + "/lower";
  *upper = base + "/upper";
  const std::string work = base + "/work";
  *merged = base + "/merged";
  for (const std::string& layer : {lower, *upper, work, *merged}) {
    EXPECT_EQ(mkdir(layer.c_str(), 0755), 0) << layer << ": "
                                             << std::strerror(errno);
  }
  const std::string options =
      "lowerdir=" + lower + ",upperdir=" + *upper + ",workdir=" + work;
  const std::string why =
      mount_on(*merged, "overlay", "overlay", 0, options.c_str());
  if (why.empty()) mounts_.push_back(*merged);
  return why;
}

std::string ScratchVolumes::bindfs(const std::string& name,
                                   std::string* beneath, std::string* point) {
  const std::string program = find_program("bindfs");
  if (program.empty()) return "bindfs is not installed (bindfs)";
  if (access("/dev/fuse", R_OK | W_OK) != 0) {
    return std::string("no /dev/fuse here: ") + std::strerror(errno);
  }
  *beneath = directory(name + "-beneath");
  *point = directory(name);
  Launch daemon;
  daemon.binary = program;
  daemon.for_target = false;
  daemon.arguments = {"-f", *beneath, *point};
  daemons_.push_back(spawn(daemon));
  if (daemons_.back().pid <= 0) return "bindfs did not start";
  const double deadline = monotonic_seconds() + kMountLimitSeconds;
  while (!is_mount_point(*point) && monotonic_seconds() < deadline) {
    usleep(10000);
  }
  if (!is_mount_point(*point)) {
    ADD_FAILURE() << "bindfs never mounted " << *point;
    return "bindfs never mounted";
  }
  mounts_.push_back(*point);
  return "";
}

}  // namespace support
