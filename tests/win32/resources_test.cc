// The Windows program's resources, read back from the built .exe and from
// the one in the zip: its application manifest (RT_MANIFEST 1), which
// Windows reads before the program runs, and its version information
// (RT_VERSION 1), which Explorer shows under Properties, Details.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "win32/pe_image.h"
#include "win32/windows_programs.h"

namespace {

constexpr std::uint32_t kRtVersion = 16;
constexpr std::uint32_t kRtManifest = 24;
constexpr std::uint32_t kFixedFileInfoSignature = 0xFEEF04BDu;
constexpr std::uint32_t kVosNtWindows32 = 0x40004;
constexpr std::uint32_t kVftApp = 1;
// U.S. English, and UTF-16 (code page 1200).
constexpr std::uint16_t kLanguage = 0x0409;
constexpr std::uint16_t kCodePage = 1200;

using Bytes = std::vector<unsigned char>;

std::string file_text(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

std::uint32_t number(const Bytes& bytes, std::size_t at, int size) {
  std::uint32_t value = 0;
  if (at + static_cast<std::size_t>(size) > bytes.size()) return 0;
  for (int i = size - 1; i >= 0; --i) {
    value = value << 8 | bytes[at + static_cast<std::size_t>(i)];
  }
  return value;
}

// The project's version as the fixed file information holds it, in two
// words: major and minor, then patch and 0, 16 bits each.
std::uint32_t version_word(int word) {
  unsigned major = 0, minor = 0, patch = 0;
  std::sscanf(QUILLAVERDIN_VERSION, "%u.%u.%u", &major, &minor, &patch);
  return word == 0 ? (major << 16 | minor) : patch << 16;
}

// One node of VS_VERSIONINFO: a key, a value (text in UTF-16 units, or
// bytes) and the nodes within it, each on a 32-bit boundary.
struct Node {
  std::u16string key;
  bool text = false;
  Bytes value;
  std::vector<Node> children;
};

std::size_t aligned(std::size_t at) { return (at + 3) & ~std::size_t{3}; }

// The node at at, within end; false where it does not fit.
bool read_node(const Bytes& bytes, std::size_t at, std::size_t end,
               Node* node) {
  const std::size_t length = number(bytes, at, 2);
  const std::size_t value_length = number(bytes, at + 2, 2);
  node->text = number(bytes, at + 4, 2) == 1;
  if (length < 6 || at + length > end) return false;
  const std::size_t node_end = at + length;
  std::size_t cursor = at + 6;
  while (cursor + 1 < node_end && number(bytes, cursor, 2) != 0) {
    node->key += static_cast<char16_t>(number(bytes, cursor, 2));
    cursor += 2;
  }
  cursor = aligned(cursor + 2);
  const std::size_t value_bytes = node->text ? 2 * value_length : value_length;
  if (cursor + value_bytes > node_end) return false;
  node->value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(cursor),
                     bytes.begin() +
                         static_cast<std::ptrdiff_t>(cursor + value_bytes));
  cursor = aligned(cursor + value_bytes);
  while (cursor < node_end) {
    Node child;
    if (!read_node(bytes, cursor, node_end, &child)) return false;
    cursor = aligned(cursor + number(bytes, cursor, 2));
    node->children.push_back(child);
  }
  return true;
}

std::string narrow(const std::u16string& wide) {
  std::string out;
  for (const char16_t unit : wide) {
    out += unit < 0x80 ? static_cast<char>(unit) : '?';
  }
  return out;
}

// A text value without its terminator.
std::string value_text(const Node& node) {
  std::u16string wide;
  for (std::size_t i = 0; i + 1 < node.value.size(); i += 2) {
    wide += static_cast<char16_t>(node.value[i] | node.value[i + 1] << 8);
  }
  while (!wide.empty() && wide.back() == 0) wide.pop_back();
  return narrow(wide);
}

const Node* child(const Node& node, const std::string& key) {
  for (const Node& each : node.children) {
    if (narrow(each.key) == key) return &each;
  }
  return nullptr;
}

class WindowsResources : public testing::TestWithParam<support::WindowsCopy> {
 protected:
  void SetUp() override {
    path_ = support::windows_program(GetParam());
    const pe::Image image = pe::read_image(path_);
    ASSERT_TRUE(image.valid) << path_ << " is no Windows program";
    for (const pe::Resource& resource : image.resources) {
      if (resource.type == kRtManifest) manifests_.push_back(resource);
      if (resource.type == kRtVersion) versions_.push_back(resource);
    }
  }
  std::string path_;
  std::vector<pe::Resource> manifests_;
  std::vector<pe::Resource> versions_;
};

// What the manifest must say, each for a reason of its own.
struct ManifestPart {
  const char* name;
  const char* text;
};

const ManifestPart kManifestParts[] = {
    {"asInvoker, in the namespace Windows XP takes",
     "<trustInfo xmlns=\"urn:schemas-microsoft-com:asm.v2\">\n    <security>\n"
     "      <requestedPrivileges>\n"
     "        <requestedExecutionLevel level=\"asInvoker\" uiAccess=\"false\"/>"},
    {"Windows Vista", "<supportedOS Id=\"{e2011457-1546-43c5-a5fe-008deee3d3f0}\"/>"},
    {"Windows 7", "<supportedOS Id=\"{35138b9a-5d96-4fbd-8e2d-a2440225f93a}\"/>"},
    {"Windows 8", "<supportedOS Id=\"{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}\"/>"},
    {"Windows 8.1", "<supportedOS Id=\"{1f676c76-80e1-4239-95bb-83d0f6d0da78}\"/>"},
    {"Windows 10 and 11",
     "<supportedOS Id=\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"/>"},
};

// The one manifest, id 1, is the project's, with the project's version.
TEST_P(WindowsResources, ManifestIsTheProjectsOwn) {
  ASSERT_EQ(manifests_.size(), 1u) << path_;
  EXPECT_EQ(manifests_[0].id, 1u);
  const std::string manifest(manifests_[0].bytes.begin(),
                             manifests_[0].bytes.end());
  std::string expected = file_text(QUILLAVERDIN_MANIFEST_TEMPLATE);
  const std::string slot = "@quillaverdin_version_dotted@";
  ASSERT_NE(expected.find(slot), std::string::npos);
  expected.replace(expected.find(slot), slot.size(),
                   std::string(QUILLAVERDIN_VERSION) + ".0");
  EXPECT_EQ(manifest, expected);
  for (const ManifestPart& part : kManifestParts) {
    EXPECT_NE(manifest.find(part.text), std::string::npos)
        << "the manifest lacks " << part.name << ":\n" << part.text;
  }
}

struct VersionString {
  const char* key;
  std::string value;
};

// The copyright line of LICENSE, which the version information repeats.
std::string license_copyright() {
  std::istringstream lines(file_text(QUILLAVERDIN_LICENSE));
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("Copyright ", 0) == 0) return line;
  }
  return "<no copyright line in LICENSE>";
}

TEST_P(WindowsResources, VersionInformationNamesTheProject) {
  ASSERT_EQ(versions_.size(), 1u) << path_;
  EXPECT_EQ(versions_[0].id, 1u);
  Node root;
  ASSERT_TRUE(read_node(versions_[0].bytes, 0, versions_[0].bytes.size(),
                        &root))
      << "VS_VERSIONINFO does not hold together";
  EXPECT_EQ(narrow(root.key), "VS_VERSION_INFO");
  const Bytes& fixed = root.value;
  ASSERT_EQ(fixed.size(), 52u) << "VS_FIXEDFILEINFO";
  EXPECT_EQ(number(fixed, 0, 4), kFixedFileInfoSignature);
  EXPECT_EQ(number(fixed, 8, 4), version_word(0)) << "file version";
  EXPECT_EQ(number(fixed, 12, 4), version_word(1)) << "file version";
  EXPECT_EQ(number(fixed, 16, 4), version_word(0)) << "product version";
  EXPECT_EQ(number(fixed, 20, 4), version_word(1)) << "product version";
  EXPECT_EQ(number(fixed, 32, 4), kVosNtWindows32) << "file OS";
  EXPECT_EQ(number(fixed, 36, 4), kVftApp) << "file type";

  // Explorer shows the strings of the table its translation names.
  const Node* translations = child(root, "VarFileInfo");
  const Node* translation =
      translations == nullptr ? nullptr : child(*translations, "Translation");
  ASSERT_NE(translation, nullptr) << "no VarFileInfo\\Translation";
  EXPECT_EQ(number(translation->value, 0, 2), kLanguage);
  EXPECT_EQ(number(translation->value, 2, 2), kCodePage);
  const Node* strings = child(root, "StringFileInfo");
  ASSERT_NE(strings, nullptr) << "no StringFileInfo";
  char table_key[9];
  std::snprintf(table_key, sizeof table_key, "%04X%04X", kLanguage, kCodePage);
  const Node* table = child(*strings, table_key);
  ASSERT_NE(table, nullptr) << "no string table " << table_key;

  const VersionString expected[] = {
      {"CompanyName", "The Quillaverdin developers"},
      {"FileDescription", "Quillaverdin disk benchmark"},
      {"FileVersion", QUILLAVERDIN_VERSION},
      {"InternalName", "quillaverdin"},
      {"LegalCopyright", license_copyright() + ", under the MIT licence"},
      {"OriginalFilename", "quillaverdin.exe"},
      {"ProductName", "Quillaverdin"},
      {"ProductVersion", QUILLAVERDIN_VERSION},
  };
  for (const VersionString& row : expected) {
    const Node* value = child(*table, row.key);
    ASSERT_NE(value, nullptr) << "no " << row.key;
    EXPECT_TRUE(value->text) << row.key;
    EXPECT_EQ(value_text(*value), row.value) << row.key;
  }
  EXPECT_EQ(table->children.size(), std::size(expected));
}

INSTANTIATE_TEST_SUITE_P(Copies, WindowsResources,
                         testing::ValuesIn(support::windows_copies()),
                         support::WindowsCopyName());

}  // namespace
