// The cross-built Windows program under Wine on volumes of its own, in a
// mount namespace of this test's own: a tmpfs of 300 MiB, room for one of
// the four scratch files, and a read-only one. Each worker that meets the
// volume prints "Panic! " and Windows' text, which ends in CR LF and so
// ends the line in CR CR LF: for a full volume ERROR_DISK_FULL's, for a
// read-only one ERROR_ACCESS_DENIED's, in the user's language. On a
// console the text shows in the user's letters, written to it as wide
// text; to a file it is the bytes of Windows' ANSI code page (1252 for
// French), as the system gives it.
//
// Wine opens files in its server, not in the program, so the server must
// be one started inside this namespace, or the files would land on the
// build volume beneath the mount: the test waits for any server of the
// prefix to end before each run, and ends its own after it. It runs alone.
#include <sys/mount.h>

#include <gtest/gtest.h>

#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/missing.h"
#include "support/run_output.h"
#include "support/scratch_volumes.h"
#include "support/subprocess.h"
#include "support/tables.h"
#include "win32/wine_terminal.h"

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

class WineVolumes : public support::ScratchVolumes {};

TEST_F(WineVolumes, FullVolumePanicLinesCarryTheWindowsText) {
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

// Where the output goes: to a file, to a console whose input is not the
// terminal (so not a window of the program's own: it neither asks nor
// waits), or to a console of the program's own, which waits for Enter
// after the failure lines.
enum class Sink { kFile, kConsole, kOwnConsole };

// A language, where the output goes, and the text of ERROR_ACCESS_DENIED
// there.
struct ReadOnlyRow {
  const char* name;
  bool french;
  Sink sink;
  const char* denied;  // what the panic lines say, to their line's end
};

void PrintTo(const ReadOnlyRow& row, std::ostream* out) { *out << row.name; }

class WineReadOnlyVolume : public WineVolumes,
                           public testing::WithParamInterface<ReadOnlyRow> {
 protected:
  // A French locale of the test's own, which makes Wine take the user
  // for a French one and draw its console in UTF-8 on the terminal (an
  // unknown locale would draw it in ASCII); *locales is the directory for
  // LOCPATH. Returns why that is impossible here, or "".
  std::string french_locale(std::string* locales) {
    const std::string localedef = support::find_program("localedef");
    if (localedef.empty()) return "localedef is not installed";
    *locales = directory("locales");
    support::Launch launch;
    launch.binary = localedef;
    launch.for_target = false;
    launch.arguments = {"-i", "fr_FR", "-f", "UTF-8",
                        *locales + "/fr_FR.UTF-8"};
    const support::Outcome outcome = support::run(launch, kRunLimitSeconds);
    if (!outcome.exited || outcome.exit_code != 0) {
      return "localedef cannot make fr_FR.UTF-8 (the locales package has "
             "its sources): " + support::describe(outcome) + "\n" +
             outcome.output;
    }
    return "";
  }
};

TEST_P(WineReadOnlyVolume, PanicLinesAreInTheUsersLetters) {
  const ReadOnlyRow& row = GetParam();
  std::string dir;
  const std::string no_mount =
      mount_type("volume", "tmpfs", MS_RDONLY, "size=1m", &dir);
  if (!no_mount.empty()) return support::skip_for_missing(no_mount);
  support::Launch launch;
  launch.directory = dir;
  launch.environment = {"LC_ALL=C.UTF-8"};
  if (row.french) {
    std::string locales;
    const std::string no_locale = french_locale(&locales);
    if (!no_locale.empty()) return support::skip_for_missing(no_locale);
    launch.environment = {"LC_ALL=fr_FR.UTF-8", "LOCPATH=" + locales};
  }
  const bool console = row.sink != Sink::kFile;
  if (console) {
    launch.output = support::Output::kTerminal;
    launch.input_from_terminal = row.sink == Sink::kOwnConsole;
  } else {
    launch.output = support::Output::kFile;
    launch.output_path = directory("output") + "/output";
    ASSERT_TRUE(std::ofstream(launch.output_path).good());
  }

  wine_server("-w");
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  std::string seen;
  if (row.sink == Sink::kOwnConsole &&
      support::read_until(child, support::kPressEnter, kRunLimitSeconds,
                          &seen)) {
    EXPECT_EQ(write(child.output_fd, "\r", 1), 1);
  }
  const support::Outcome outcome =
      support::finish(child, kRunLimitSeconds, seen);
  wine_server("-k");

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  std::string output = console
                           ? support::without_console_controls(outcome.output)
                           : support::file_contents(launch.output_path);
  if (row.sink == Sink::kOwnConsole) {
    std::string after;
    output = support::before_press_enter(output, &after);
    EXPECT_TRUE(after.empty() || after == "\r\n") << "after the line: "
                                                  << after;
  }
  EXPECT_EQ(support::expect_aborted_run(output, row.denied).panics, 4)
      << output;
}

INSTANTIATE_TEST_SUITE_P(
    Languages, WineReadOnlyVolume,
    testing::Values(
        // On the terminal in UTF-8, the console's CR CR LF drawn as one
        // line end; in the file in Windows-1252, as the system gives it.
        ReadOnlyRow{"FrenchConsole", true, Sink::kConsole,
                    "Acc\xC3\xA8s refus\xC3\xA9."},
        ReadOnlyRow{"FrenchOwnConsole", true, Sink::kOwnConsole,
                    "Acc\xC3\xA8s refus\xC3\xA9."},
        ReadOnlyRow{"FrenchFile", true, Sink::kFile, "Acc\xE8s refus\xE9.\r"},
        ReadOnlyRow{"EnglishConsole", false, Sink::kConsole, "Access denied."},
        ReadOnlyRow{"EnglishFile", false, Sink::kFile, "Access denied.\r"}),
    support::RowName());

}  // namespace
