// Another program reaching for the scratch files while a run holds them,
// for tests/win32/wine_run_test.cc: for each file in the current directory
// it tries an open to read, one to write and one to delete, each sharing
// everything itself, and prints a line for each, "NAME ACCESS CODE", with
// the system's error code (0: it opened). Under Wine the scratch files
// keep their names while they are open, so they can be tried.
#include <windows.h>

#include <cstdio>

namespace {

struct Access {
  const char* name;
  DWORD rights;
};

const Access kAccesses[] = {
    {"read", GENERIC_READ}, {"write", GENERIC_WRITE}, {"delete", DELETE}};

void try_every_access(const char* name) {
  for (const Access& access : kAccesses) {
    const HANDLE file = ::CreateFileA(
        name, access.rights,
        FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, 0, nullptr);
    const DWORD code = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
    if (file != INVALID_HANDLE_VALUE) ::CloseHandle(file);
    std::printf("%s %s %lu\n", name, access.name,
                static_cast<unsigned long>(code));
  }
}

}  // namespace

int main() {
  WIN32_FIND_DATAA found{};
  const HANDLE search = ::FindFirstFileA("*", &found);
  if (search == INVALID_HANDLE_VALUE) return 1;
  do {
    if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      try_every_access(found.cFileName);
    }
  } while (::FindNextFileA(search, &found));
  ::FindClose(search);
  return 0;
}
