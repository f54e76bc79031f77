#include "devices.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/btrfs.h>
#include <linux/magic.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "bench_util.h"

namespace {

std::string system_reason(const std::string& what) {
  return what + ": " + std::strerror(errno);
}

std::string numbers_of(unsigned major_number, unsigned minor_number) {
  return std::to_string(major_number) + ":" + std::to_string(minor_number);
}

std::string resolved(const std::string& path) {
  char full[PATH_MAX];
  return realpath(path.c_str(), full) != nullptr ? std::string(full) : "";
}

// Names in a directory, sorted, without "." and ".."; none when it cannot
// be read (a device without slaves has an empty one).
std::vector<std::string> entries_of(const std::string& dir) {
  std::vector<std::string> names;
  DIR* const stream = opendir(dir.c_str());
  if (stream == nullptr) return names;
  while (const dirent* entry = readdir(stream)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  closedir(stream);
  std::sort(names.begin(), names.end());
  return names;
}

// The "major:minor" in a sysfs dev file.
bool read_numbers(const std::string& dev_file, unsigned* major_number,
                  unsigned* minor_number) {
  return std::sscanf(read_line(dev_file).c_str(), "%u:%u", major_number,
                     minor_number) == 2;
}

// Undoes the octal escapes (\040 for a blank) of /proc/self/mountinfo.
std::string unescaped(const std::string& text) {
  std::string plain;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' &&
        std::strspn(text.c_str() + i + 1, "01234567") >= 3) {
      plain += static_cast<char>(std::strtol(text.substr(i + 1, 3).c_str(),
                                             nullptr, 8));
      i += 3;
    } else {
      plain += text[i];
    }
  }
  return plain;
}

// The mountinfo fields of the file system with device number
// major:minor: its type, its source and its super options; false when it
// is not mounted here.
bool mount_of(unsigned major_number, unsigned minor_number, std::string* type,
              std::string* source, std::string* options) {
  std::ifstream mounts("/proc/self/mountinfo");
  const std::string wanted = numbers_of(major_number, minor_number);
  std::string line;
  while (std::getline(mounts, line)) {
    // id parent major:minor root mount-point options [tags] - type source
    // super-options
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (start <= line.size()) {
      const std::size_t end = std::min(line.find(' ', start), line.size());
      fields.push_back(line.substr(start, end - start));
      start = end + 1;
    }
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 3 || fields[2] != wanted || fields.end() - dash < 4) {
      continue;
    }
    *type = dash[1];
    *source = unescaped(dash[2]);
    *options = dash[3];
    return true;
  }
  return false;
}

// The value of name=... among comma-separated mount options, "" if absent.
std::string option_value(const std::string& options, const std::string& name) {
  const std::string key = name + "=";
  std::size_t start = 0;
  while (start < options.size()) {
    const std::size_t end = std::min(options.find(',', start), options.size());
    const std::string option = options.substr(start, end - start);
    if (option.compare(0, key.size(), key) == 0) {
      return unescaped(option.substr(key.size()));
    }
    start = end + 1;
  }
  return "";
}

// The btrfs file system's id as its directory in /sys/fs/btrfs names it.
std::string btrfs_fsid(const std::string& path, std::string* error) {
  const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  btrfs_ioctl_fs_info_args info{};
  if (fd < 0 || ioctl(fd, BTRFS_IOC_FS_INFO, &info) != 0) {
    *error = system_reason("btrfs file system information of " + path);
    if (fd >= 0) close(fd);
    return "";
  }
  close(fd);
  std::string text;
  for (int i = 0; i < BTRFS_FSID_SIZE; ++i) {
    char digits[3];
    std::snprintf(digits, sizeof digits, "%02x", info.fsid[i]);
    if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
    text += digits;
  }
  return text;
}

// Adds the block device major:minor, unless it is there already.
void add_device(unsigned major_number, unsigned minor_number,
                const std::string& relation, bool own, Volume* volume) {
  for (const Device& device : volume->devices) {
    if (device.major == major_number && device.minor == minor_number) return;
  }
  const std::string sys =
      resolved("/sys/dev/block/" + numbers_of(major_number, minor_number));
  if (sys.empty()) {
    volume->error = system_reason("device " +
                                  numbers_of(major_number, minor_number) +
                                  " in /sys/dev/block");
    return;
  }
  volume->devices.push_back({sys.substr(sys.rfind('/') + 1), major_number,
                             minor_number, sys, relation, own});
}

// Adds the block devices of path's file system.
void add_devices_of_path(const std::string& path, const std::string& relation,
                         bool own, Volume* volume) {
  struct stat info {};
  struct statfs file_system {};
  if (stat(path.c_str(), &info) != 0 ||
      statfs(path.c_str(), &file_system) != 0) {
    volume->error = system_reason(path);
    return;
  }
  const unsigned major_number = major(info.st_dev);
  const unsigned minor_number = minor(info.st_dev);
  const std::string numbers = numbers_of(major_number, minor_number);
  if (access(("/sys/dev/block/" + numbers).c_str(), F_OK) == 0) {
    add_device(major_number, minor_number, relation, own, volume);
    return;
  }
  // f_type is a signed word of the platform's size; the magic numbers are
  // 32 bits.
  const auto type = static_cast<std::uint32_t>(file_system.f_type);
  if (type == BTRFS_SUPER_MAGIC) {
    // Its files carry an anonymous device number per subvolume; its
    // devices are listed by the file system's id.
    const std::string fsid = btrfs_fsid(path, &volume->error);
    if (fsid.empty()) return;
    const std::string devices = "/sys/fs/btrfs/" + fsid + "/devices/";
    unsigned device_major = 0;
    unsigned device_minor = 0;
    for (const std::string& name : entries_of(devices)) {
      if (read_numbers(devices + name + "/dev", &device_major, &device_minor)) {
        add_device(device_major, device_minor, relation, own, volume);
      }
    }
    return;
  }
  if (type == OVERLAYFS_SUPER_MAGIC) {
    // New files, the scratch files among them, live in the upper layer
    // alone.
    std::string mount_type;
    std::string source;
    std::string options;
    const std::string upper =
        mount_of(major_number, minor_number, &mount_type, &source, &options)
            ? option_value(options, "upperdir")
            : "";
    if (upper.empty()) {
      volume->error = "no upper directory found for the overlay at " + path;
      return;
    }
    add_devices_of_path(upper, relation, own, volume);
  }
  // Anything else has no block device: memory, or a network.
}

// Adds what the device at index lies on.
void add_lower_devices(std::size_t index, Volume* volume) {
  // Copies: adding a device may move the list.
  const std::string name = volume->devices[index].name;
  const std::string sys = volume->devices[index].sys;
  unsigned lower_major = 0;
  unsigned lower_minor = 0;
  // A partition's directory lies in its disk's: traffic on another
  // partition of the disk shares the disk.
  if (access((sys + "/partition").c_str(), F_OK) == 0 &&
      read_numbers(sys + "/../dev", &lower_major, &lower_minor)) {
    add_device(lower_major, lower_minor, "whole disk of " + name, false,
               volume);
  }
  // Device-mapper and md devices (and bcache) name what they lie on.
  for (const std::string& slave : entries_of(sys + "/slaves")) {
    if (read_numbers(sys + "/slaves/" + slave + "/dev", &lower_major,
                     &lower_minor)) {
      add_device(lower_major, lower_minor, "under " + name, false, volume);
    }
  }
  const std::string backing = read_line(sys + "/loop/backing_file");
  if (!backing.empty()) {
    add_devices_of_path(backing, "holds the backing file of " + name, false,
                        volume);
  }
}

// The counters' fields of /proc/diskstats, by device number.
struct DiskstatsLine {
  unsigned major;
  unsigned minor;
  DiskCounters counters;
};

std::vector<DiskstatsLine> read_diskstats() {
  std::vector<DiskstatsLine> lines;
  std::ifstream stats("/proc/diskstats");
  std::string line;
  while (std::getline(stats, line)) {
    // major minor name; reads, merged, sectors read, ms reading; writes,
    // merged, sectors written.
    unsigned line_major = 0;
    unsigned line_minor = 0;
    unsigned long long f[7] = {};
    if (std::sscanf(line.c_str(),
                    "%u %u %*s %llu %llu %llu %llu %llu %llu %llu",
                    &line_major, &line_minor, &f[0], &f[1], &f[2], &f[3],
                    &f[4], &f[5], &f[6]) == 9) {
      lines.push_back({line_major, line_minor, {f[0], f[4], f[2] + f[6]}});
    }
  }
  return lines;
}

}  // namespace

Volume volume_of(const std::string& path) {
  Volume volume;
  add_devices_of_path(path, "the file system's own", true, &volume);
  // Level by level: the file system's own devices first, then each
  // device's lower ones after everything above them.
  for (std::size_t i = 0; i < volume.devices.size(); ++i) {
    add_lower_devices(i, &volume);
  }
  if (volume.error.empty() && volume.devices.empty()) {
    std::string type;
    std::string source;
    std::string options;
    struct stat info {};
    const bool mounted = stat(path.c_str(), &info) == 0 &&
                         mount_of(major(info.st_dev), minor(info.st_dev),
                                  &type, &source, &options);
    volume.error = "no block device found for " + path +
                   (mounted ? " (" + type + " from " + source + ")"
                            : "");
  }
  return volume;
}

std::string queue_of(const Device& device) {
  return access((device.sys + "/queue").c_str(), F_OK) == 0
             ? device.sys + "/queue"
             : device.sys + "/../queue";
}

Counters read_counters(const Volume& volume) {
  const std::vector<DiskstatsLine> lines = read_diskstats();
  Counters counters(volume.devices.size(), DiskCounters{0, 0, 0});
  for (std::size_t i = 0; i < volume.devices.size(); ++i) {
    for (const DiskstatsLine& line : lines) {
      if (line.major == volume.devices[i].major &&
          line.minor == volume.devices[i].minor) {
        counters[i] = line.counters;
      }
    }
  }
  return counters;
}

double own_requests_between(const Volume& volume, const Counters& before,
                            const Counters& after) {
  double requests = 0.0;
  for (std::size_t i = 0; i < volume.devices.size(); ++i) {
    if (!volume.devices[i].own) continue;
    requests += static_cast<double>((after[i].reads - before[i].reads) +
                                    (after[i].writes - before[i].writes));
  }
  return requests;
}

double busiest_mib_between(const Counters& before, const Counters& after) {
  double busiest = 0.0;
  for (std::size_t i = 0; i < before.size(); ++i) {
    busiest = std::max(
        busiest, static_cast<double>(after[i].sectors - before[i].sectors) *
                     512.0 / 1048576.0);
  }
  return busiest;
}
