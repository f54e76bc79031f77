// Internal to the Win32 platform: the records behind a Handle, in one static
// table. A record stands for one of the system's handles, or, for a file
// whose creation failed, for the cause alone: the platform's contract has
// such a handle fail every transfer with that cause, which no handle of the
// system does.
//
// An event or thread record, and with it the system's handle, lives until
// nothing holds it: not the open handle, not the thread it stands for, not
// a wait. So a handle may be closed while a wait on it goes on, which the
// system leaves undefined, and a closed handle never reaches a stranger's
// object.
#ifndef QUILLAVERDIN_PLATFORM_WIN32_OBJECT_H
#define QUILLAVERDIN_PLATFORM_WIN32_OBJECT_H

#include "windows_api.h"

#include <cstdint>

namespace platform {

enum class ObjectKind : std::uint8_t { kFree, kEvent, kThread, kFile };

struct Object {
  ObjectKind kind;
  // Guarded by the table's lock: whether the handle is still open, and how
  // many hold the record (the open handle among them).
  bool open;
  int references;
  // The system's handle; nullptr for a file whose creation failed, whose
  // cause open_error keeps.
  HANDLE native;
  DWORD open_error;
  // Files: the position the next transfer starts at, to go back to when a
  // transfer fails part way.
  std::uint64_t position;
  // Threads.
  int (*entry)(int);
  int argument;
};

// A cleared record of the given kind, held by its open handle alone, or
// nullptr (last error ERROR_TOO_MANY_OPEN_FILES) when the table is full.
Object* object_new(ObjectKind kind);
// The system's handle of a record, given once, after creation.
void object_attach(Object* object, HANDLE native);
// A further hold on an open event or thread handle, for the length of a
// call on it; false (last error ERROR_INVALID_HANDLE) for anything else.
bool object_hold(Handle handle);
// Takes one hold away; with the last the system's handle is closed and the
// record goes back to the table. The last error is kept.
void object_release(Object* object);

// The record of an open file handle whose creation succeeded; otherwise
// nullptr, with the reason as last error (the failed creation's own cause,
// or ERROR_INVALID_HANDLE).
Object* usable_file(Handle handle);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_WIN32_OBJECT_H
