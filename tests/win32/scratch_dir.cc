// Scratch directories on Windows, relative to the test's working directory
// unless a root is given.
#include "support/scratch_dir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <system_error>

namespace support {

namespace fs = std::filesystem;

std::string make_scratch_dir(const std::string& label,
                             const std::string& root) {
  static int made = 0;
  for (int attempt = 0; attempt < 1000; ++attempt) {
    const fs::path path = fs::path(root) / ("scratch-" + label + "-" +
                                            std::to_string(++made));
    std::error_code error;
    if (fs::create_directory(path, error)) return path.generic_string();
    if (error) {
      ADD_FAILURE() << "creating " << path.generic_string() << ": "
                    << error.message();
      return "";
    }
  }
  ADD_FAILURE() << "no new scratch directory for " << label << " in " << root;
  return "";
}

std::vector<std::string> list_dir(const std::string& dir) {
  std::vector<std::string> names;
  std::error_code error;
  for (fs::directory_iterator entry(dir, error), end; !error && entry != end;
       entry.increment(error)) {
    names.push_back(entry->path().filename().generic_string());
  }
  if (error) ADD_FAILURE() << "listing " << dir << ": " << error.message();
  return names;
}

void remove_tree(const std::string& dir) {
  if (dir.empty()) return;
  std::error_code error;
  fs::remove_all(dir, error);
  if (error) ADD_FAILURE() << "removing " << dir << ": " << error.message();
}

}  // namespace support
