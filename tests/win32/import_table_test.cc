// The Windows program's header and import table, read from the .exe as the
// loader reads them: it says it is for Windows XP (5.1; 5.2, XP x64, for a
// 64-bit program), and every function it imports is one Windows XP SP3
// has. A call that came later would stop it on XP with a missing entry
// point before it printed anything, and the compiler does not always see
// it: the C++ runtime is linked in already built.
//
// The list is of what is allowed, not what is refused, so a new import
// fails here until someone has checked it: Microsoft's documentation
// gives Windows 2000 or XP as the minimum client of each of KERNEL32's,
// ADVAPI32's and ole32's below (__C_specific_handler, which the 64-bit
// runtime's exception handling takes from KERNEL32, is in XP x64's). The
// msvcrt.dll functions are the C runtime that XP's own msvcrt.dll (7.0)
// carries, which MinGW-w64's runtime for msvcrt is written against.
#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace {

const std::set<std::string> kXpKernel32 = {
    "CloseHandle", "CreateEventA", "CreateFileA", "CreateThread",
    "DeleteCriticalSection", "EnterCriticalSection", "FlushConsoleInputBuffer",
    "FormatMessageA", "GetConsoleMode", "GetConsoleProcessList",
    "FreeLibrary", "GetCurrentProcess", "GetFileType", "GetLastError",
    "GetLocalTime", "GetModuleHandleA", "GetModuleHandleW", "GetProcAddress",
    "GetStartupInfoA", "GetStdHandle", "GetTickCount", "GlobalAlloc",
    "InitializeCriticalSection", "InitializeCriticalSectionAndSpinCount",
    "IsDBCSLeadByteEx", "LeaveCriticalSection", "LoadLibraryA",
    "MultiByteToWideChar", "QueryPerformanceCounter",
    "QueryPerformanceFrequency", "ReadConsoleW", "ReadFile",
    "SetConsoleCtrlHandler",
    "SetEvent", "SetFilePointer", "SetLastError",
    "SetUnhandledExceptionFilter", "Sleep", "TerminateProcess", "TlsGetValue",
    "VirtualProtect", "VirtualQuery", "WaitForSingleObject",
    "WideCharToMultiByte", "WriteConsoleW", "WriteFile", "__C_specific_handler",
    "lstrcpyA"};

const std::set<std::string> kXpMsvcrt = {
    "___lc_codepage_func", "___mb_cur_max_func", "__getmainargs",
    "__initenv", "__iob_func", "__mb_cur_max", "__p__acmdln", "__p__commode",
    "__p__fmode", "__set_app_type", "__setusermatherr", "_acmdln",
    "_amsg_exit", "_cexit", "_close", "_commode", "_errno", "_exit", "_fmode",
    "_fpreset", "_initterm", "_iob", "_onexit", "_open", "_write", "abort",
    "atoi", "calloc", "exit", "fprintf", "fputc", "free", "fwrite",
    "localeconv", "malloc", "memcpy", "memmove", "memset", "setlocale",
    "signal", "strchr", "strerror", "strlen", "strncmp", "vfprintf", "wcslen"};

// The stack protector's random guard.
const std::set<std::string> kXpAdvapi32 = {
    "CryptAcquireContextA", "CryptGenRandom", "CryptReleaseContext"};

const std::set<std::string> kXpOle32 = {"CoCreateGuid", "StringFromGUID2"};

// DLL names as the import table spells them; Windows matches them without
// regard to case.
const std::set<std::string>* allowed_in(std::string dll) {
  for (char& c : dll) c = static_cast<char>(std::toupper(c));
  if (dll == "KERNEL32.DLL") return &kXpKernel32;
  if (dll == "MSVCRT.DLL") return &kXpMsvcrt;
  if (dll == "ADVAPI32.DLL") return &kXpAdvapi32;
  if (dll == "OLE32.DLL") return &kXpOle32;
  return nullptr;
}

struct Import {
  std::string dll;
  std::string function;  // "#N" for an import by ordinal
};

struct Pe {
  bool valid = false;
  bool wide = false;  // PE32+, a 64-bit program
  std::uint16_t machine = 0;
  std::uint16_t os_version[2] = {};
  std::uint16_t subsystem_version[2] = {};
  std::uint16_t subsystem = 0;
  std::vector<Import> imports;
};

using Bytes = std::vector<unsigned char>;

bool has(const Bytes& bytes, std::uint64_t at, std::uint64_t size) {
  return at <= bytes.size() && size <= bytes.size() - at;
}

// A little-endian number of size bytes at at; 0 past the end.
std::uint64_t number(const Bytes& bytes, std::uint64_t at, int size) {
  std::uint64_t value = 0;
  if (!has(bytes, at, static_cast<std::uint64_t>(size))) return 0;
  for (int i = size - 1; i >= 0; --i) value = value << 8 | bytes[at + i];
  return value;
}

std::string text(const Bytes& bytes, std::uint64_t at) {
  std::string out;
  while (at < bytes.size() && bytes[at] != 0) out += static_cast<char>(bytes[at++]);
  return out;
}

struct Section {
  std::uint64_t address, size, offset;
};

// The file offset of a relative virtual address; 0 where no section has it.
std::uint64_t offset_of(const std::vector<Section>& sections,
                        std::uint64_t rva) {
  for (const Section& section : sections) {
    if (rva >= section.address && rva < section.address + section.size) {
      return rva - section.address + section.offset;
    }
  }
  return 0;
}

Pe read_pe(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes pe{std::istreambuf_iterator<char>(in), {}};
  Pe out;
  const std::uint64_t header = number(pe, 0x3C, 4);
  if (number(pe, 0, 2) != 0x5A4D || number(pe, header, 4) != 0x4550) return out;
  out.machine = static_cast<std::uint16_t>(number(pe, header + 4, 2));
  const std::uint64_t sections_count = number(pe, header + 6, 2);
  const std::uint64_t optional = header + 24;
  const std::uint64_t optional_size = number(pe, header + 20, 2);
  const std::uint64_t magic = number(pe, optional, 2);
  if (magic != 0x10B && magic != 0x20B) return out;
  out.wide = magic == 0x20B;
  out.os_version[0] = static_cast<std::uint16_t>(number(pe, optional + 40, 2));
  out.os_version[1] = static_cast<std::uint16_t>(number(pe, optional + 42, 2));
  out.subsystem_version[0] =
      static_cast<std::uint16_t>(number(pe, optional + 48, 2));
  out.subsystem_version[1] =
      static_cast<std::uint16_t>(number(pe, optional + 50, 2));
  out.subsystem = static_cast<std::uint16_t>(number(pe, optional + 68, 2));
  const std::uint64_t directories = optional + (out.wide ? 112 : 96);
  const std::uint64_t imports_rva = number(pe, directories + 8, 4);

  std::vector<Section> sections;
  const std::uint64_t table = optional + optional_size;
  for (std::uint64_t i = 0; i < sections_count; ++i) {
    const std::uint64_t entry = table + i * 40;
    sections.push_back({number(pe, entry + 12, 4), number(pe, entry + 8, 4),
                        number(pe, entry + 20, 4)});
  }
  const int thunk_size = out.wide ? 8 : 4;
  const std::uint64_t by_ordinal = std::uint64_t{1} << (thunk_size * 8 - 1);
  for (std::uint64_t descriptor = offset_of(sections, imports_rva);
       descriptor != 0 && has(pe, descriptor, 20) &&
       number(pe, descriptor + 12, 4) != 0;
       descriptor += 20) {
    const std::string dll =
        text(pe, offset_of(sections, number(pe, descriptor + 12, 4)));
    std::uint64_t names = number(pe, descriptor, 4);  // the lookup table
    if (names == 0) names = number(pe, descriptor + 16, 4);
    for (std::uint64_t thunk = offset_of(sections, names);
         thunk != 0 && number(pe, thunk, thunk_size) != 0;
         thunk += static_cast<std::uint64_t>(thunk_size)) {
      const std::uint64_t value = number(pe, thunk, thunk_size);
      out.imports.push_back(
          {dll, (value & by_ordinal) != 0
                    ? "#" + std::to_string(value & 0xFFFF)
                    : text(pe, offset_of(sections, value & 0x7FFFFFFF) + 2)});
    }
  }
  out.valid = !out.imports.empty();
  return out;
}

TEST(WindowsProgram, HeaderSaysWindowsXp) {
  const Pe pe = read_pe(QUILLAVERDIN_WINDOWS_EXE);
  ASSERT_TRUE(pe.valid) << "no PE import table in " << QUILLAVERDIN_WINDOWS_EXE;
  // i386 takes XP's 5.1; x86-64 began with XP x64, 5.2.
  const std::uint16_t minor = pe.machine == 0x8664 ? 2 : 1;
  EXPECT_EQ(pe.wide, pe.machine == 0x8664);
  EXPECT_EQ(pe.subsystem, 3) << "a console program";
  EXPECT_EQ(pe.subsystem_version[0], 5);
  EXPECT_EQ(pe.subsystem_version[1], minor);
  EXPECT_EQ(pe.os_version[0], 5);
  EXPECT_EQ(pe.os_version[1], minor);
}

TEST(WindowsProgram, ImportsOnlyWhatWindowsXpHas) {
  const Pe pe = read_pe(QUILLAVERDIN_WINDOWS_EXE);
  ASSERT_TRUE(pe.valid) << "no PE import table in " << QUILLAVERDIN_WINDOWS_EXE;
  std::set<std::string> dlls;
  for (const Import& import : pe.imports) {
    dlls.insert(import.dll);
    const std::set<std::string>* allowed = allowed_in(import.dll);
    EXPECT_TRUE(allowed != nullptr && allowed->count(import.function) == 1)
        << import.dll << " " << import.function
        << ": not known to be in Windows XP SP3";
  }
  std::cout << QUILLAVERDIN_WINDOWS_EXE << ": " << pe.imports.size()
            << " functions from " << dlls.size() << " DLLs\n";
}

}  // namespace
