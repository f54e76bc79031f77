// Internal to the POSIX platform, and for its tests: statx's word on direct
// I/O (Linux 6.1 and later), the STATX_DIOALIGN bit of stx_mask and
// stx_dio_mem_align at its place in struct statx, where older definitions
// (glibc 2.31's, Linux headers before 6.1) have padding. The mount's id
// (STATX_MNT_ID, Linux 5.8) is asked too, as a witness: an id of 0 under
// its mask bit is taken to mean that the fields past the classic ones did
// not come through (qemu-user 7.2 passes the kernel's mask on and leaves
// them zero), so nothing was said.
#ifndef QUILLAVERDIN_PLATFORM_POSIX_STATX_FIELDS_H
#define QUILLAVERDIN_PLATFORM_POSIX_STATX_FIELDS_H

#include <sys/stat.h>

#include <cstddef>
#include <cstring>

namespace platform {

constexpr unsigned int kStatxMountId = 0x1000;
constexpr unsigned int kStatxDirectIoAlign = 0x2000;
constexpr std::size_t kStatxMountIdAt = 0x90;
constexpr std::size_t kStatxDirectIoMemoryAlignAt = 0x98;
static_assert(sizeof(struct statx) == 0x100, "struct statx as Linux has it");

template <typename Field>
Field statx_field(const struct statx& status, std::size_t at) {
  Field value{};
  std::memcpy(&value, reinterpret_cast<const unsigned char*>(&status) + at,
              sizeof value);
  return value;
}

template <typename Field>
void set_statx_field(struct statx* status, std::size_t at, Field value) {
  std::memcpy(reinterpret_cast<unsigned char*>(status) + at, &value,
              sizeof value);
}

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_POSIX_STATX_FIELDS_H
