#include "win32/pe_image.h"

#include <fstream>
#include <iterator>

namespace pe {
namespace {

using Bytes = std::vector<unsigned char>;

// The resource directory's numbers, and the data directories' places.
constexpr std::uint64_t kImportDirectory = 1;
constexpr std::uint64_t kResourceDirectory = 2;
constexpr std::uint32_t kHighBit = 0x80000000u;
// Type, name, language: a resource's data lies three levels down.
constexpr int kResourceLevels = 3;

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
  while (at < bytes.size() && bytes[at] != 0) {
    out += static_cast<char>(bytes[at++]);
  }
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

void read_imports(const Bytes& pe, const std::vector<Section>& sections,
                  std::uint64_t imports_rva, Image* out) {
  const int thunk_size = out->wide ? 8 : 4;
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
      out->imports.push_back(
          {dll, (value & by_ordinal) != 0
                    ? "#" + std::to_string(value & 0xFFFF)
                    : text(pe, offset_of(sections, value & 0x7FFFFFFF) + 2)});
    }
  }
}

// The resource directory below the table at offset (relative to the
// directory's start, root), level levels deep: each entry names a type, an
// id or a language, in that order, and the last leads to a data entry,
// whose place is an address.
void read_resources(const Bytes& pe, const std::vector<Section>& sections,
                    std::uint64_t root, std::uint64_t table, int level,
                    std::uint32_t path[kResourceLevels], Image* out) {
  if (level == kResourceLevels || !has(pe, root + table, 16)) return;
  const std::uint64_t entries =
      number(pe, root + table + 12, 2) + number(pe, root + table + 14, 2);
  for (std::uint64_t i = 0; i < entries; ++i) {
    const std::uint64_t entry = root + table + 16 + 8 * i;
    const auto name = static_cast<std::uint32_t>(number(pe, entry, 4));
    const auto target = static_cast<std::uint32_t>(number(pe, entry + 4, 4));
    if ((name & kHighBit) != 0) continue;  // a named one
    path[level] = name;
    if ((target & kHighBit) != 0) {
      read_resources(pe, sections, root, target & ~kHighBit, level + 1, path,
                     out);
      continue;
    }
    if (level != kResourceLevels - 1) continue;
    const std::uint64_t data = offset_of(sections, number(pe, root + target, 4));
    const std::uint64_t size = number(pe, root + target + 4, 4);
    if (data == 0 || !has(pe, data, size)) continue;
    out->resources.push_back(
        {path[0], path[1], path[2],
         Bytes(pe.begin() + static_cast<std::ptrdiff_t>(data),
               pe.begin() + static_cast<std::ptrdiff_t>(data + size))});
  }
}

}  // namespace

Image read_image(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const Bytes pe{std::istreambuf_iterator<char>(in), {}};
  Image out;
  const std::uint64_t header = number(pe, 0x3C, 4);
  if (number(pe, 0, 2) != 0x5A4D || number(pe, header, 4) != 0x4550) {
    return out;
  }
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

  std::vector<Section> sections;
  const std::uint64_t table = optional + optional_size;
  for (std::uint64_t i = 0; i < sections_count; ++i) {
    const std::uint64_t entry = table + i * 40;
    sections.push_back({number(pe, entry + 12, 4), number(pe, entry + 8, 4),
                        number(pe, entry + 20, 4)});
  }
  read_imports(pe, sections, number(pe, directories + 8 * kImportDirectory, 4),
               &out);
  const std::uint64_t resources_rva =
      number(pe, directories + 8 * kResourceDirectory, 4);
  const std::uint64_t root = offset_of(sections, resources_rva);
  std::uint32_t resource_path[kResourceLevels] = {};
  if (root != 0) {
    read_resources(pe, sections, root, 0, 0, resource_path, &out);
  }
  out.valid = !out.imports.empty();
  return out;
}

}  // namespace pe
