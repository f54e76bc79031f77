// Volumes for the tests that run the binary on file systems of their own:
// mounts private to the test process, loop devices over sparse image files
// in the build tree, and whether a volume takes direct I/O.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_VOLUMES_H
#define QUILLAVERDIN_TESTS_SUPPORT_VOLUMES_H

#include <string>
#include <vector>

namespace support {

// Gives the test process a mount namespace of its own. What it mounts is
// then seen only by it and its children; no namespace made meanwhile by
// another process takes a copy (which would keep a volume busy after it is
// unmounted here); and whatever is still mounted goes when the process
// ends, however it ends. Call before any thread starts. Returns why that is
// impossible here, or "".
std::string use_private_mounts();

// Mounts source, of file system type, on dir. Returns why that is
// impossible here, or "" once mounted; an error other than a missing right
// or file system type also fails the calling test.
std::string mount_on(const std::string& dir, const std::string& source,
                     const std::string& type, unsigned long flags,
                     const char* options);

// Unmounts dir; failing that, fails the calling test and detaches it.
void unmount(const std::string& dir);

// Creates a sparse image file of bytes and attaches a free loop device with
// the given logical sector size to it, set to clear itself at its last
// close: it goes once *holder (an open descriptor of it, for the caller to
// close when the device's mounts are gone) and every mount of it are gone,
// however the test ends, a kill included. Returns why that is impossible
// here (not root, no loop devices, a kernel older than Linux 5.8), or ""
// with *device and *holder set.
std::string attach_loop_device(const std::string& image, long long bytes,
                               int sector_size, std::string* device,
                               int* holder);
// The logical sector size of a block device; -1, with a failure added, if
// it cannot be read.
int logical_sector_size(const std::string& device);

// Runs a system tool to its end; true on exit 0, otherwise fails the
// calling test, naming the command and how it ended.
bool run_tool(const std::vector<std::string>& command);

enum class DirectIo { kAny, kAccepted, kRefused };

// Whether the file system under dir takes O_DIRECT opens (kAny: the probe
// failed for another reason); removes the name the probe created either
// way.
DirectIo probe_direct_io(const std::string& dir);

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_VOLUMES_H
