// The operating-system services the disk test relies on, one function per
// service, each named after the Win32 call it stands for. Only parameters
// that carry information are kept; what the disk test would pass to Win32
// as a fixed value is implied.
//
// Errors: every operation that can fail records the cause in a per-thread
// last-error code before it returns, read back by GetLastError(), and
// FormatMessageA gives its text. The codes are the platform's own (errno
// values on POSIX, system error codes on Windows), plus the few kError*
// codes below for causes the system has no code for. Which code a cause
// gets is all that differs between platforms: every contract below holds
// for each of them.
//
// Threads: every operation may be called from any thread at once. A file
// handle, with its position, belongs to one thread at a time.
//
// The build links exactly one implementation: the program's platform
// (src/platform/posix/ or src/platform/win32/), or the in-memory fake of
// the unit tests (tests/fake/). Each names its files after the groups of
// operations below (sync.cc, files.cc, memory.cc, guid.cc, clock.cc,
// format_message.cc, console.cc, start.cc); what several share is in
// src/platform/shared/. HACKING.md's Layout names, for every operation,
// the file that defines it on each platform.
#ifndef QUILLAVERDIN_PLATFORM_PLATFORM_H
#define QUILLAVERDIN_PLATFORM_PLATFORM_H

#include <cstdint>

namespace platform {

// Opaque kernel object: an event, a thread or a file, until CloseHandle.
// A thread or a wait that still needs the object keeps it (a thread's until
// it has ended), so a handle may be closed at any time after its last use.
struct Object;
using Handle = Object*;

struct SYSTEMTIME {
  std::uint16_t wHour;    // 0 to 23
  std::uint16_t wMinute;
  std::uint16_t wSecond;
};

struct LARGE_INTEGER {
  std::uint32_t LowPart;
  std::int32_t HighPart;
};

struct GUID {
  std::uint32_t Data1;
  std::uint16_t Data2;
  std::uint16_t Data3;
  std::uint8_t Data4[8];
};

constexpr std::uint32_t INFINITE = 0xFFFFFFFFu;
constexpr std::uint32_t WAIT_OBJECT_0 = 0;
constexpr std::uint32_t WAIT_TIMEOUT = 258;
constexpr std::uint32_t WAIT_FAILED = 0xFFFFFFFFu;
constexpr std::uint32_t INVALID_SET_FILE_POINTER = 0xFFFFFFFFu;

// Last-error codes of this program's own, clear of every platform's codes:
// errno values are small, and bit 29 marks a code as an application's own
// on Windows.
constexpr std::uint32_t kErrorDirectIoUnsupported = 0x20000001u;
constexpr std::uint32_t kErrorShortRead = 0x20000002u;
constexpr std::uint32_t kErrorShortWrite = 0x20000003u;

// Sets up the process for everything below, once, at the start of main
// and on its main thread, before any other operation: the end by exit() or
// by a signal or console event that writes the output still buffered, a
// write past the file-size limit that fails rather than kills, and (where
// the main thread's stack size limit is too small for the program) one
// "Panic!" line and exit status 1. Without it the operations work, and
// the process ends as the system's defaults have it.
void start();

// Local wall-clock time of day.
void GetLocalTime(SYSTEMTIME* time);

// A manual-reset event, not signalled. Once set it stays set and releases
// every present and later waiter. nullptr on failure.
Handle CreateEventA();
// Returns nonzero on success.
int SetEvent(Handle event);

// Starts a thread running entry(argument) at once, on a stack of at least
// 256 KiB whatever limit the process has on its stack size. Its handle
// becomes signalled when entry has returned. nullptr on failure.
Handle CreateThread(int (*entry)(int), int argument);

// Waits until the event or thread is signalled, or until milliseconds have
// passed (INFINITE: no limit): a wait that times out returns no sooner
// than that, and as soon after it as the system runs the thread again.
// Returns WAIT_OBJECT_0, WAIT_TIMEOUT, or WAIT_FAILED for a handle that
// cannot be waited on (nullptr included).
std::uint32_t WaitForSingleObject(Handle handle, std::uint32_t milliseconds);

// Fixed memory of at least size bytes, zero-filled, never freed; nullptr on
// failure. Aligned to at least 4096 bytes, so that uncached transfers can
// use it on volumes of 4096-byte sectors. On Linux a block of 2 MiB or
// more starts on a 2 MiB boundary, so that transparent huge pages can back
// it; Windows keeps huge pages for privileged large-page allocations, so
// there a block takes its size and at most 4095 bytes more.
void* GlobalAlloc(std::uint32_t size);

// 128 random bits in the version-4 layout, fresh on every call, from the
// system's source of random bits. Returns 0 on success; nonzero, with the
// reason, when the system gives none.
int CoCreateGuid(GUID* guid);
// Writes "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" (upper case) and a
// terminator. Returns the characters written including the terminator
// (39), or 0 when capacity is too small.
int StringFromGUID2(const GUID& guid, char16_t* text, int capacity);
// Converts terminated wide text to 8-bit text in the system's code page
// (ASCII on POSIX), terminator included; characters the code page lacks
// become '?'. Returns the bytes written including the terminator, or 0 when
// capacity is too small.
int WideCharToMultiByte(const char16_t* text, char* out, int capacity);
// Terminated copy of source into destination; returns destination.
char* lstrcpyA(char* destination, const char* source);

// Creates a file for exclusive, uncached reading and writing, positioned at
// 0, in the directory of name. Where the file system can make nameless
// files the file never appears under a name; elsewhere it is created under
// name, which must be new (a file already there is never opened, nor
// changed), and the name is removed as soon as the system allows. Either
// way no other open can reach it and it vanishes when the handle is closed
// or the process ends, however it ends; only an uncatchable kill in the
// moment between the creation of a name and its removal (or, before
// start(), any signal) can leave an empty file of that name. A file system
// that takes the uncached open but would serve the file from its cache all
// the same, and says so, is refused with kErrorDirectIoUnsupported. On
// failure the returned handle still exists (nullptr only when no handle is
// left) and remembers the cause: every transfer and positioning through it
// fails with that cause, and CloseHandle frees it.
Handle CreateFileA(const char* name);
// Move the position to distance bytes from the start of the file (past its
// end too). Returns the new position, or INVALID_SET_FILE_POINTER on
// failure, a negative distance among them. A failed call of this or of a
// transfer leaves the position where it was.
std::uint32_t SetFilePointer(Handle file, std::int32_t distance);
// Transfer exactly size bytes at the current position and advance it.
// Interrupted and partial transfers are resumed until the whole block has
// moved; one that ends early (at the end of the file, or with a rest that
// direct I/O cannot take) fails with kErrorShortRead or kErrorShortWrite.
// After start(), a write past a limit the system sets on the process's
// file sizes fails as any refused write does; it never ends the process.
// Returns nonzero on success.
int ReadFile(Handle file, void* buffer, std::uint32_t size);
int WriteFile(Handle file, const void* buffer, std::uint32_t size);
// Closes any handle; a file is then deleted. Nonzero on success; 0 for a
// handle that is not open, and where the system reports an error on
// closing a file, whose handle is closed all the same. The handle must not
// be used again.
int CloseHandle(Handle handle);

// Monotonic counter and its fixed frequency, in counts per second.
int QueryPerformanceCounter(LARGE_INTEGER* count);
int QueryPerformanceFrequency(LARGE_INTEGER* frequency);
// Monotonic milliseconds, truncated to 32 bits.
std::uint32_t GetTickCount();

// The calling thread's last-error code.
std::uint32_t GetLastError();
// Writes the system's text for code, ending in "\n", terminated, into
// buffer (at most size characters before the terminator). Returns the
// characters written without the terminator, or 0 when there is no text
// for the code (buffer is then left as it was).
std::uint32_t FormatMessageA(std::uint32_t code, char* buffer,
                             std::uint32_t size);

// printf-style text to standard output, one message per call. Every "\n"
// reaches the output as "\r\n".
//
// A message reaches the output whole, never interleaved with another.
//
// On a terminal (a console) each message is written before the call
// returns. Otherwise output gathers in a buffer of 4096 bytes, written
// whenever it is full and, after start(), when the process ends: by return
// from main, by exit(), or by a signal or console event (Ctrl-C among
// them); not when an uncatchable kill ends it, nor a signal that reports a
// fault of the program itself.
//
// A process that a signal or a console event ends writes only what the
// output takes at once (on Windows, within a second), so that a reader
// that has stopped reading never holds the end back. Of signals that come
// close together the first alone ends the process, and only once that is
// written. A signal that the process started with ignored stays ignored.
void console_print(const char* format, ...)
    __attribute__((format(printf, 1, 2)));
// Writes whatever is still buffered. Returns false if any output of the
// process so far could not be written.
bool console_flush();

// Called once, as the program's last output: where the process has a
// console window made for it alone (on Windows, when started from
// Explorer: no other process shares its console) and both standard input
// and output are that console, prints "Press Enter to close this window."
// and returns once Enter is pressed, or once the console's input has
// ended; a key pressed before the line is printed does not count. Ctrl-C
// meanwhile ends the process as it does elsewhere. Anywhere else (a
// console shared with a shell or a script, input or output redirected,
// every terminal on POSIX) it prints nothing and returns at once.
void console_pause_if_alone();

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_PLATFORM_H
