// The one fixture for tests that run on volumes of their own: made below a
// scratch directory of the test's own in the build tree, and all undone by
// its TearDown, whatever the test did. Mounts of a type (tmpfs, ramfs),
// file systems made on loop devices over sparse images, overlays over a
// volume's directories and bindfs (FUSE) over a directory. Everything is
// mounted in a mount namespace of the test process's own
// (use_private_mounts), so no other process can hold on to a volume once
// it is unmounted here, and the mounts go with the test process however it
// ends; its loop devices clear themselves once their last holder is gone
// (attach_loop_device), so that neither outlives a test that is killed.
// Each maker returns why it is impossible here (for
// skip_for_missing), or "" with its mount point set.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_SCRATCH_VOLUMES_H
#define QUILLAVERDIN_TESTS_SUPPORT_SCRATCH_VOLUMES_H

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/subprocess.h"

namespace support {

// A file system on a loop device over a sparse image (which costs the build
// volume nothing but what is written).
struct LoopFileSystem {
  long long image_bytes;
  int sector_size;
  std::string mkfs;                  // "mkfs.ext4"
  std::vector<std::string> options;  // mkfs's, before the device
  std::string type;                  // "ext4"
  const char* mount_options = nullptr;
};

class ScratchVolumes : public testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  // A new directory below the scratch directory.
  std::string directory(const std::string& name);
  // A loop device over a new sparse image of bytes, with the sector size.
  std::string loop_device(const std::string& name, long long bytes,
                          int sector_size, std::string* device);
  // mkfs (found in PATH, /usr/sbin or /sbin) run with the arguments.
  std::string make_file_system(const std::string& mkfs,
                               const std::vector<std::string>& arguments);
  // source, of type, mounted with flags and options on a new directory name.
  std::string mount_source(const std::string& name, const std::string& source,
                           const std::string& type, unsigned long flags,
                           const char* options, std::string* point);
  // A mount of type, with no source, on a new directory name.
  std::string mount_type(const std::string& name, const std::string& type,
                         unsigned long flags, const char* options,
                         std::string* point);
  // The file system made and mounted on a new directory name; *device is
  // its loop device.
  std::string loop_volume(const std::string& name, const LoopFileSystem& fs,
                          std::string* point, std::string* device = nullptr);
  // An overlay of a lower and an upper directory below base (a volume of
  // this test's: the build volume may itself be an overlay, which cannot
  // be stacked on), mounted on base/merged.
  std::string overlay(const std::string& base, std::string* merged,
                      std::string* upper);
  // bindfs showing a new directory beneath on a new directory name; a
  // file system without nameless files.
  std::string bindfs(const std::string& name, std::string* beneath,
                     std::string* point);

  std::string dir_;

 private:
  std::vector<std::string> mounts_;   // in the order mounted
  std::vector<int> loop_holders_;     // an open descriptor of each loop device
  std::vector<Child> daemons_;        // bindfs, ended after its unmount
};

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_SCRATCH_VOLUMES_H
