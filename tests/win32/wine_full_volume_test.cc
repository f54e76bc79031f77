// The cross-built Windows program under Wine on a volume too small for its
// scratch files: a tmpfs of 300 MiB, room for one of the four files, in a
// mount namespace of this test's own. Each worker that meets the full
// volume prints "Panic! " and Windows' text for ERROR_DISK_FULL, which
// ends in CR LF and so ends the line in CR CR LF.
//
// Wine opens files in its server, not in the program, so the server must
// be one started inside this namespace, or the files would land on the
// build volume beneath the mount: the test waits for any server of the
// prefix to end before the run, and ends its own after it. It runs alone.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/missing.h"
#include "support/run_output.h"
#include "support/subprocess.h"
#include "support/scratch_volumes.h"

namespace {

constexpr double kRunLimitSeconds = 300;
// Wine's text for ERROR_DISK_FULL, without the LF that ends the line.
constexpr const char* kDiskFull = "Disk full.\r";

// Runs wineserver with option on the tests' prefix: -w waits for its
// server to end, -k ends it.
void wine_server(const char* option) {
  support::Launch launch;
  launch.binary = QUILLAVERDIN_WINESERVER;
  launch.for_target = false;
  launch.arguments = {option};
  launch.environment = {std::string("WINEPREFIX=") + QUILLAVERDIN_WINE_PREFIX};
  const support::Outcome outcome = support::run(launch, 60);
  EXPECT_FALSE(outcome.timed_out) << "wineserver " << option;
}

class WineFullVolume : public support::ScratchVolumes {};

TEST_F(WineFullVolume, PanicLinesCarryTheWindowsText) {
  std::string dir;
  const std::string no_mount =
      mount_type("volume", "tmpfs", 0, "size=300m", &dir);
  if (!no_mount.empty()) return support::skip_for_missing(no_mount);

  wine_server("-w");
  support::Launch launch;
  launch.directory = dir;
  const support::Outcome outcome = support::run(launch, kRunLimitSeconds);
  wine_server("-k");

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  const int panics =
      support::expect_aborted_run(outcome.output, kDiskFull).panics;
  EXPECT_GE(panics, 3) << outcome.output;
  EXPECT_EQ(support::list_dir(dir), std::vector<std::string>{});
}

}  // namespace
