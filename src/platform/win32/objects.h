// Internal to the Win32 platform: its side of the object table (object_table.h
// of the shared part). A record stands for one of the system's handles,
// or, for a file whose creation failed, for the cause alone: the
// platform's contract has such a handle fail every transfer with that
// cause, which no handle of the system does. As a wait holds its record,
// a handle may be closed while a wait on it goes on, which the system
// leaves undefined.
#ifndef QUILLAVERDIN_PLATFORM_WIN32_OBJECTS_H
#define QUILLAVERDIN_PLATFORM_WIN32_OBJECTS_H

#include "windows_api.h"

#include "object_table.h"

namespace platform {

// The system's handle as the table keeps it, and back.
inline SystemHandle system_handle(HANDLE native) {
  return reinterpret_cast<SystemHandle>(native);
}

inline HANDLE native_handle(SystemHandle system) {
  return reinterpret_cast<HANDLE>(system);
}

// The system's handle behind a record.
inline HANDLE native_of(const Object* object) {
  return native_handle(object->system);
}

// object_release, giving the system's handle back with the last hold. The
// last error is kept.
void release(Object* object);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_WIN32_OBJECTS_H
