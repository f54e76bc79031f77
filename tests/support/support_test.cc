// The test helpers themselves: "nothing left behind", "exit 0" and "skipped"
// are only worth checking if a helper that meets an error never reads it as
// an empty directory, a clean exit, the end of the output or a test that
// may be skipped.
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "support/missing.h"
#include "support/own_user.h"
#include "support/subprocess.h"
#include "support/tables.h"

namespace {

TEST(ListDir, NamesWhatIsThere) {
  const std::string dir = support::make_scratch_dir("list-dir");
  ASSERT_FALSE(dir.empty());
  EXPECT_EQ(support::list_dir(dir), std::vector<std::string>{});
  std::ofstream(dir + "/left") << "behind";
  EXPECT_EQ(support::list_dir(dir), std::vector<std::string>{"left"});
  support::remove_tree(dir);
}

TEST(ListDir, ADirectoryThatCannotBeReadFailsTheTest) {
  const std::string dir = support::make_scratch_dir("list-dir");
  ASSERT_FALSE(dir.empty());
  support::remove_tree(dir);
  EXPECT_NONFATAL_FAILURE(support::list_dir(dir), "opendir");
}

TEST(RemoveTree, RemovesEverythingBelow) {
  const std::string dir = support::make_scratch_dir("remove-tree");
  ASSERT_FALSE(dir.empty());
  ASSERT_EQ(mkdir((dir + "/inner").c_str(), 0755), 0);
  std::ofstream(dir + "/inner/file") << "data";
  support::remove_tree(dir);
  EXPECT_NE(access(dir.c_str(), F_OK), 0);
}

// The failures a statement adds, caught instead of failing this test.
struct Caught {
  int fatal = 0;
  int nonfatal = 0;
  int skips = 0;
  std::string messages;
};

template <typename Statement>
Caught catch_results(Statement statement) {
  testing::TestPartResultArray results;
  {
    testing::ScopedFakeTestPartResultReporter reporter(
        testing::ScopedFakeTestPartResultReporter::
            INTERCEPT_ONLY_CURRENT_THREAD,
        &results);
    statement();
  }
  Caught caught;
  for (int i = 0; i < results.size(); ++i) {
    const testing::TestPartResult& result = results.GetTestPartResult(i);
    caught.fatal += result.fatally_failed();
    caught.nonfatal += result.nonfatally_failed();
    caught.skips += result.skipped();
    caught.messages += std::string(result.message()) + "\n";
  }
  return caught;
}

TEST(RemoveTree, ATreeThatCannotBeRemovedFailsTheTest) {
  const std::string dir = support::make_scratch_dir("remove-tree");
  ASSERT_FALSE(dir.empty());
  support::remove_tree(dir);
  const Caught caught = catch_results([&] { support::remove_tree(dir); });
  EXPECT_EQ(caught.nonfatal, 1) << caught.messages;
  EXPECT_NE(caught.messages.find("removing " + dir), std::string::npos)
      << caught.messages;
}

// A child that someone else has reaped has an unknown end: read as a clean
// exit, it would pass every test that expects one.
TEST(Finish, AChildThatCannotBeWaitedForIsNeverAnExit) {
  support::Launch launch;
  launch.binary = "/bin/true";
  launch.for_target = false;
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(child.pid, &status, 0), child.pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

  support::Outcome outcome;
  const Caught caught =
      catch_results([&] { outcome = support::finish(child, 30); });
  EXPECT_EQ(caught.nonfatal, 1) << caught.messages;
  EXPECT_NE(caught.messages.find("waitpid"), std::string::npos)
      << caught.messages;
  EXPECT_FALSE(outcome.exited);
  EXPECT_EQ(outcome.signal, 0);
  EXPECT_FALSE(outcome.timed_out);
  EXPECT_EQ(support::describe(outcome), "never reaped");
}

// Output that cannot be read is neither output still to come nor its end.
TEST(ReadUntil, OutputThatCannotBeReadFailsTheTest) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  close(ends[0]);
  close(ends[1]);
  support::Child child;
  child.output_fd = ends[0];  // closed: poll reports it invalid
  std::string seen;
  bool found = true;
  const Caught caught = catch_results(
      [&] { found = support::read_until(child, "text", 30, &seen); });
  EXPECT_FALSE(found);
  EXPECT_EQ(caught.nonfatal, 1) << caught.messages;
  EXPECT_NE(caught.messages.find("child's output"), std::string::npos)
      << caught.messages;
}

struct CiCase {
  const char* name;
  const char* ci;  // nullptr: not set
  bool fails;
};

void PrintTo(const CiCase& c, std::ostream* out) { *out << c.name; }

class SkipForMissing : public testing::TestWithParam<CiCase> {};

// Only CI, which must have everything, turns the skip into a failure.
TEST_P(SkipForMissing, SkipsOutsideCiAndFailsInIt) {
  const CiCase& c = GetParam();
  const char* saved = std::getenv("CI");
  const std::string saved_value = saved == nullptr ? "" : saved;
  if (c.ci == nullptr) {
    unsetenv("CI");
  } else {
    setenv("CI", c.ci, 1);
  }
  const Caught caught =
      catch_results([] { support::skip_for_missing("strace is not installed"); });
  if (saved == nullptr) {
    unsetenv("CI");
  } else {
    setenv("CI", saved_value.c_str(), 1);
  }

  EXPECT_EQ(caught.fatal, c.fails ? 1 : 0) << caught.messages;
  EXPECT_EQ(caught.skips, c.fails ? 0 : 1) << caught.messages;
  EXPECT_NE(caught.messages.find("strace is not installed"), std::string::npos)
      << caught.messages;
}

INSTANTIATE_TEST_SUITE_P(
    Environments, SkipForMissing,
    testing::Values(CiCase{"InCi", "true", true},
                    CiCase{"NotInCi", nullptr, false},
                    CiCase{"CiSetOtherwise", "false", false}),
    support::RowName());

// A case that fails an ASSERT after changing the platform's table of
// system calls returns before its own restore; the next case in the same
// process must not meet its stand-in (support/system_call_faults.cc puts the
// table back after every test). ctest runs each case in a process of its
// own, so the probe's two cases are run here in one.
TEST(SystemCallFaults, AFailedCaseLeavesTheTableToTheNextAsTheSystemsCalls) {
  support::Launch launch;
  launch.binary = QUILLAVERDIN_TABLE_RESTORE_PROBE;
  launch.arguments = {"--gtest_color=no"};
  const support::Outcome outcome = support::run(launch, 60);

  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 1) << outcome.output;
  EXPECT_NE(outcome.output.find(
                "[  FAILED  ] TableRestore.AFailedCaseLeavesItsStandIn ("),
            std::string::npos)
      << outcome.output;
  EXPECT_NE(outcome.output.find(
                "[       OK ] TableRestore.TheNextCaseFindsTheSystemsCalls ("),
            std::string::npos)
      << outcome.output;
}

// The test's own user is free only while no process has its id: a child
// that takes an id makes it used until it has been reaped.
TEST(OwnUser, AnIdIsInUseWhileAProcessHasIt) {
  if (geteuid() != 0) return support::skip_for_missing("changing user needs root");
  const unsigned id = 0x6F000000u + static_cast<unsigned>(getpid());
  ASSERT_FALSE(support::id_in_use(id));
  int taken[2];
  int hold[2];
  ASSERT_EQ(pipe(taken), 0);
  ASSERT_EQ(pipe(hold), 0);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    close(taken[0]);
    close(hold[1]);
    char byte = 0;
    const bool changed = setuid(id) == 0;
    if (write(taken[1], &byte, 1) != 1 || !changed) _exit(1);
    _exit(read(hold[0], &byte, 1) == 0 ? 0 : 1);  // until the test lets go
  }
  close(taken[1]);
  close(hold[0]);
  char byte = 0;
  EXPECT_EQ(read(taken[0], &byte, 1), 1);
  EXPECT_TRUE(support::id_in_use(id));
  close(hold[1]);
  int status = 0;
  EXPECT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  close(taken[0]);
  EXPECT_FALSE(support::id_in_use(id));
}

}  // namespace
