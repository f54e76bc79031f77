#include "win32/windows_programs.h"

#include <gtest/gtest.h>

#include "support/subprocess.h"

namespace support {
namespace {

constexpr double kUnpackLimitSeconds = 120;

// Removes the unpacked zip when the tests end.
class UnpackedZip : public testing::Environment {
 public:
  void TearDown() override {
    if (!dir.empty()) remove_tree(dir);
  }
  bool tried = false;
  std::string dir;
  std::string program;
};

UnpackedZip* const unpacked = static_cast<UnpackedZip*>(
    testing::AddGlobalTestEnvironment(new UnpackedZip));

// What a user gets: the zip unpacked, its one folder named as the zip.
std::string unpack_zip() {
  const std::string zip = QUILLAVERDIN_WINDOWS_ZIP;
  unpacked->dir = make_scratch_dir("windows-zip");
  if (unpacked->dir.empty()) return "";
  Launch launch;
  launch.binary = QUILLAVERDIN_CMAKE;
  launch.for_target = false;
  launch.arguments = {"-E", "tar", "xf", zip};
  launch.directory = unpacked->dir;
  const Outcome outcome = run(launch, kUnpackLimitSeconds);
  if (!outcome.exited || outcome.exit_code != 0) {
    ADD_FAILURE() << "cannot unpack " << zip << ": " << describe(outcome)
                  << "\n" << outcome.output;
    return "";
  }
  std::string folder = zip.substr(zip.rfind('/') + 1);
  folder = folder.substr(0, folder.size() - 4);  // without ".zip"
  return unpacked->dir + "/" + folder + "/quillaverdin.exe";
}

}  // namespace

std::vector<WindowsCopy> windows_copies() {
  if (std::string(QUILLAVERDIN_WINDOWS_ZIP).empty()) {
    return {WindowsCopy::kBuilt};
  }
  return {WindowsCopy::kBuilt, WindowsCopy::kZipped};
}

std::string windows_program(WindowsCopy copy) {
  if (copy == WindowsCopy::kBuilt) return QUILLAVERDIN_WINDOWS_EXE;
  if (!unpacked->tried) {
    unpacked->tried = true;
    unpacked->program = unpack_zip();
  }
  return unpacked->program;
}

void PrintTo(WindowsCopy copy, std::ostream* out) {
  *out << (copy == WindowsCopy::kBuilt ? "Built" : "Zipped");
}

}  // namespace support
