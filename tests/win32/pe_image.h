// A Windows program's file as the loader reads it: its header, the
// functions it imports and its resources. Read from Linux, for the tests
// of the cross-built .exe (import_table_test.cc, resources_test.cc).
#ifndef QUILLAVERDIN_TESTS_WIN32_PE_IMAGE_H
#define QUILLAVERDIN_TESTS_WIN32_PE_IMAGE_H

#include <cstdint>
#include <string>
#include <vector>

namespace pe {

constexpr std::uint16_t kMachineI386 = 0x14C;
constexpr std::uint16_t kMachineAmd64 = 0x8664;

struct Import {
  std::string dll;
  std::string function;  // "#N" for an import by ordinal
};

// A resource with a numeric type and id (named ones are passed over), in
// one language.
struct Resource {
  std::uint32_t type;
  std::uint32_t id;
  std::uint32_t language;
  std::vector<unsigned char> bytes;
};

struct Image {
  bool valid = false;  // a PE file with an import table
  bool wide = false;   // PE32+, a 64-bit program
  std::uint16_t machine = 0;
  std::uint16_t os_version[2] = {};
  std::uint16_t subsystem_version[2] = {};
  std::uint16_t subsystem = 0;
  std::vector<Import> imports;
  std::vector<Resource> resources;
};

// Everything above of the file at path; valid is false where it is no
// program (missing, unreadable, or another kind of file).
Image read_image(const std::string& path);

}  // namespace pe

#endif  // QUILLAVERDIN_TESTS_WIN32_PE_IMAGE_H
