// Internal to the platforms and the in-memory fake: the records behind a
// Handle, in one static table, so that none is ever left unreachable on the
// heap and a test can fill it. An entry is reused only once nothing holds
// its object: not the handle, not the thread an object stands for, not a
// wait. So a handle may be closed at any time after its last use, and a
// closed handle never reaches a stranger's object.
//
// Each platform supplies what differs (hooks.h): its lock for the table and
// the codes it gives for a full table and a bad handle.
#ifndef QUILLAVERDIN_PLATFORM_SHARED_OBJECT_TABLE_H
#define QUILLAVERDIN_PLATFORM_SHARED_OBJECT_TABLE_H

#include <cstdint>

#include "hooks.h"
#include "platform/platform.h"

namespace platform {

enum class ObjectKind : std::uint8_t { kFree, kEvent, kThread, kFile };

// The system's own object behind a record: a descriptor, a Windows HANDLE,
// the fake's file number.
using SystemHandle = std::intptr_t;
constexpr SystemHandle kNoSystemHandle = -1;

// A run needs 13 objects (5 events, 4 threads, 4 files); the rest is room.
constexpr int kObjectCapacity = 64;

struct Object {
  ObjectKind kind;
  // Guarded by the table's lock: whether the handle is still open, and how
  // many hold the object (the open handle among them); at 0 it is free.
  bool open;
  int references;
  // Guarded by the table's lock too, as the last release may give it back
  // at any time. kNoSystemHandle for a file whose open failed (open_error
  // keeps the cause), and for objects the platform keeps by itself.
  SystemHandle system;
  std::uint32_t open_error;
  // Files: where the next transfer starts.
  std::uint64_t position;
  // Threads.
  int (*entry)(int);
  int argument;
};

// A cleared object of the given kind, held by its open handle alone, or
// nullptr (last error kErrorTooManyObjects) when the table is full.
Object* object_new(ObjectKind kind);
// The system's object behind a record, given once, after its creation.
void object_attach(Object* object, SystemHandle system);
// A thread's record, for entry(argument), held twice: by its handle and by
// the thread it stands for, which lets its hold go once entry has returned
// (object_release), so that the handle may be closed at any time. nullptr
// as from object_new.
Object* object_new_thread(int (*entry)(int), int argument);
// A thread the system would not start: both holds go, and cause becomes
// the last error.
void object_thread_not_started(Object* thread, std::uint32_t cause);
// A file record whose open failed: it keeps cause, which is also the last
// error, and stays a handle until closed. Returns it.
Handle object_failed_open(Object* file, std::uint32_t cause);
// A further hold on an open event or thread handle, for the length of a
// call on it; false (last error kErrorNotAHandle) for anything else.
bool object_hold(Handle handle);
// Takes one hold away. With the last the entry goes back to the table, and
// its system object comes back for the caller to give back to the system;
// kNoSystemHandle otherwise.
SystemHandle object_release(Object* object);
// Closes the handle: its hold goes. Returns nonzero, with *system as from
// object_release; or 0 (last error kErrorNotAHandle) when handle is not
// open.
int object_close(Handle handle, SystemHandle* system);
// The record of an open file handle whose open succeeded; otherwise
// nullptr, with the reason as last error (the failed open's own cause, or
// kErrorNotAHandle).
Object* usable_file(Handle handle);
// Where the record lies in the table, for state a platform keeps beside it.
int object_index(const Object* object);
// Handles made and not yet closed: of any kind, and files alone.
int open_objects();
int open_files();
// Every entry free, as at the start of a process: for the in-memory fake's
// reset, once nothing holds an object any more.
void clear_objects();

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_OBJECT_TABLE_H
