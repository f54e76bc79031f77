// The Windows program as the tests read it from Linux: the .exe the
// Windows tree built (QUILLAVERDIN_WINDOWS_EXE) and, where that tree's zip
// is named (QUILLAVERDIN_WINDOWS_ZIP), the stripped one a user unpacks
// from it.
#ifndef QUILLAVERDIN_TESTS_WIN32_WINDOWS_PROGRAMS_H
#define QUILLAVERDIN_TESTS_WIN32_WINDOWS_PROGRAMS_H

#include <ostream>
#include <string>
#include <vector>

namespace support {

enum class WindowsCopy { kBuilt, kZipped };

// The built one, and the zipped one where there is a zip.
std::vector<WindowsCopy> windows_copies();

// The copy's path. The zip is unpacked, once, at the first call, into a
// scratch directory removed when the tests end; a zip that cannot be
// unpacked fails the calling test and gives "".
std::string windows_program(WindowsCopy copy);

void PrintTo(WindowsCopy copy, std::ostream* out);

// "Built" or "Zipped": a parameterised test's name for the copy.
struct WindowsCopyName {
  template <typename Info>
  std::string operator()(const Info& info) const {
    return info.param == WindowsCopy::kBuilt ? "Built" : "Zipped";
  }
};

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_WIN32_WINDOWS_PROGRAMS_H
