// The Windows program's header and import table, read from the .exe as the
// loader reads them, the built one and the one in the zip: it says it is
// for Windows XP (5.1; 5.2, XP x64, for a 64-bit program), and every
// function it imports is one Windows XP SP3 (XP x64) has. A call that came
// later would stop it on XP with a missing entry point before it printed
// anything, and the compiler does not always see it: the C++ runtime is
// linked in already built.
//
// The lists are of what is allowed, not what is refused, so a new import
// fails here until someone has checked it: Microsoft's documentation
// gives Windows 2000 or XP as the minimum client of each of KERNEL32's,
// ADVAPI32's and ole32's below. The msvcrt.dll functions are the C runtime
// that XP's own msvcrt.dll (7.0) carries, which MinGW-w64's runtime for
// msvcrt is written against. Each processor's runtime imports its own
// functions, so each has its own list: what both import, and what only
// that one does.
#include <gtest/gtest.h>

#include <cctype>
#include <iostream>
#include <map>
#include <set>
#include <string>

#include "win32/pe_image.h"
#include "win32/windows_programs.h"

namespace {

using Allowed = std::map<std::string, std::set<std::string>>;

// DLL names upper case; Windows matches them without regard to case.
const Allowed kBoth = {
    {"KERNEL32.DLL",
     {"CloseHandle",
      "CreateEventA",
      "CreateFileA",
      "CreateThread",
      "DeleteCriticalSection",
      "EnterCriticalSection",
      "FlushConsoleInputBuffer",
      "FormatMessageA",
      "GetConsoleMode",
      "GetConsoleProcessList",  // XP's own, new in XP
      "GetCurrentProcess",
      "GetFileType",
      "GetLastError",
      "GetLocalTime",
      "GetStartupInfoA",
      "GetStdHandle",
      "GetTickCount",
      "GlobalAlloc",
      "InitializeCriticalSection",
      "InitializeCriticalSectionAndSpinCount",
      "IsDBCSLeadByteEx",
      "LeaveCriticalSection",
      "MultiByteToWideChar",
      "QueryPerformanceCounter",
      "QueryPerformanceFrequency",
      "ReadConsoleW",
      "ReadFile",
      "SetConsoleCtrlHandler",
      "SetEvent",
      "SetFilePointer",
      "SetLastError",
      "SetUnhandledExceptionFilter",
      "Sleep",
      "TerminateProcess",
      "TlsGetValue",
      "VirtualProtect",
      "VirtualQuery",
      "WaitForSingleObject",
      "WideCharToMultiByte",
      "WriteConsoleW",
      "WriteFile",
      "lstrcpyA"}},
    {"MSVCRT.DLL",
     {"__getmainargs", "__initenv", "__set_app_type", "__setusermatherr",
      "_amsg_exit", "_cexit", "_close", "_errno", "_exit", "_initterm",
      "_onexit", "_open", "_write", "abort", "calloc", "exit", "fprintf",
      "fputc", "free", "fwrite", "localeconv", "malloc", "memcpy", "memmove",
      "memset", "signal", "strerror", "strlen", "strncmp", "vfprintf",
      "wcslen"}},
    // The stack protector's random guard.
    {"ADVAPI32.DLL",
     {"CryptAcquireContextA", "CryptGenRandom", "CryptReleaseContext"}},
    {"OLE32.DLL", {"CoCreateGuid", "StringFromGUID2"}},
};

// The 32-bit runtime finds some of its helpers at run time, and reads the
// C runtime's globals through functions.
const Allowed kI386Only = {
    {"KERNEL32.DLL",
     {"FreeLibrary", "GetModuleHandleA", "GetModuleHandleW",
      "GetProcAddress", "LoadLibraryA"}},
    {"MSVCRT.DLL",
     {"__mb_cur_max", "__p__acmdln", "__p__commode", "__p__fmode",
      "_fpreset", "_iob", "atoi", "setlocale", "strchr"}},
};

// The 64-bit runtime's exception handling (in XP x64's KERNEL32), and the
// C runtime's globals read directly.
const Allowed kAmd64Only = {
    {"KERNEL32.DLL", {"__C_specific_handler"}},
    {"MSVCRT.DLL",
     {"___lc_codepage_func", "___mb_cur_max_func", "__iob_func", "_acmdln",
      "_commode", "_fmode"}},
};

bool allowed(const Allowed& list, std::string dll, const std::string& name) {
  for (char& c : dll) c = static_cast<char>(std::toupper(c));
  const auto functions = list.find(dll);
  return functions != list.end() && functions->second.count(name) == 1;
}

class WindowsProgram : public testing::TestWithParam<support::WindowsCopy> {
 protected:
  void SetUp() override {
    path_ = support::windows_program(GetParam());
    image_ = pe::read_image(path_);
    ASSERT_TRUE(image_.valid) << "no PE import table in " << path_;
  }
  std::string path_;
  pe::Image image_;
};

TEST_P(WindowsProgram, HeaderSaysWindowsXp) {
  // i386 takes XP's 5.1; x86-64 began with XP x64, 5.2.
  const bool amd64 = image_.machine == pe::kMachineAmd64;
  const std::uint16_t minor = amd64 ? 2 : 1;
  EXPECT_TRUE(amd64 || image_.machine == pe::kMachineI386)
      << "machine 0x" << std::hex << image_.machine;
  EXPECT_EQ(image_.wide, amd64);
  EXPECT_EQ(image_.subsystem, 3) << "a console program";
  EXPECT_EQ(image_.subsystem_version[0], 5);
  EXPECT_EQ(image_.subsystem_version[1], minor);
  EXPECT_EQ(image_.os_version[0], 5);
  EXPECT_EQ(image_.os_version[1], minor);
}

TEST_P(WindowsProgram, ImportsOnlyWhatWindowsXpHas) {
  const bool amd64 = image_.machine == pe::kMachineAmd64;
  const Allowed& own = amd64 ? kAmd64Only : kI386Only;
  std::set<std::string> dlls;
  for (const pe::Import& import : image_.imports) {
    dlls.insert(import.dll);
    EXPECT_TRUE(allowed(kBoth, import.dll, import.function) ||
                allowed(own, import.dll, import.function))
        << import.dll << " " << import.function << ": not known to be in "
        << (amd64 ? "Windows XP x64" : "Windows XP SP3");
  }
  std::cout << path_ << ": " << image_.imports.size() << " functions from "
            << dlls.size() << " DLLs\n";
}

INSTANTIATE_TEST_SUITE_P(Copies, WindowsProgram,
                         testing::ValuesIn(support::windows_copies()),
                         support::WindowsCopyName());

}  // namespace
