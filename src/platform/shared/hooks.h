// Internal to the platforms and the in-memory fake: everything the shared
// part calls that each platform supplies, declared here and nowhere else.
// Which file supplies each hook on each platform is in HACKING.md's
// Layout, which tests/platform_layout_test.sh holds to the built objects.
#ifndef QUILLAVERDIN_PLATFORM_SHARED_HOOKS_H
#define QUILLAVERDIN_PLATFORM_SHARED_HOOKS_H

#include <cstddef>
#include <cstdint>

namespace platform {

// The object table's lock (object_table.cc): held for a few instructions
// at a time, never across a call into the system.
void lock_objects();
void unlock_objects();

// The last-error codes the table gives for a full table and for a handle
// that is not an open one of the kind a call needs.
extern const std::uint32_t kErrorTooManyObjects;
extern const std::uint32_t kErrorNotAHandle;

// Records the calling thread's last-error code, which GetLastError() reads
// back.
void set_last_error(std::uint32_t code);

// The console's side of the text stream (text_stream.cc): a whole message,
// line ends translated, to write at once or to buffer. A message that
// cannot be made (a format that fails, a long one without memory for it)
// is lost before it.
void emit_output(const char* data, std::size_t length);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_HOOKS_H
