// Whole runs of the controller and its four workers over the in-memory
// platform: the exact console text, the exit code and the files left open,
// when preparation fails and when timed transfers fail.
//
// A run that fills all four files holds 1 GiB in memory, so only two such
// runs (and one that fills three) are made here.
#include "test/run_controller.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "fake/fresh_run.h"
#include "platform/platform.h"
#include "support/failing_calls.h"
#include "support/tables.h"
#include "test/disk_test.h"
#include "test/random_pool.h"

namespace {

using fake::Operation;

constexpr int kFillWrites = kWorkerCount * kBlockCount;

const std::string kOpening =
    "Quillaverdin\n"
    "============\n"
    "No. threads: 4\n"
    "No. blocks:  256\n"
    "Block size:  1048576\n"
    "\n"
    "Starting test at 09:05:03\n"
    "\n";

const std::string kBeforeWorkersReady =
    kOpening +
    "Creating thread 0\n"
    "Creating thread 1\n"
    "Creating thread 2\n"
    "Creating thread 3\n"
    "Waiting for threads to initialise ...\n";

const char kUntilTestFinished[] =
    "Done\n"
    "\n"
    "Starting the test\n"
    "Test finished\n"
    "\n";

class RunControllerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_fresh_run();
    fake::set_local_time(9, 5, 3);
  }
  void TearDown() override { support::restore_calls(); }

  int run() {
    static char program[] = "quillaverdin";
    char* argv[] = {program, nullptr};
    return run_controller(1, argv);
  }
};

// The output with every copy of line taken out (workers print theirs at
// any moment); how many there were and where the first one stood.
struct Extracted {
  std::string rest;
  int count;
  std::size_t first;
};

Extracted extract(const std::string& output, const std::string& line) {
  Extracted result{std::string(), 0, output.find(line)};
  std::size_t from = 0;
  for (std::size_t at = result.first; at != std::string::npos;
       at = output.find(line, from)) {
    result.rest.append(output, from, at - from);
    result.count += 1;
    from = at + line.size();
  }
  result.rest.append(output, from, std::string::npos);
  return result;
}

// The output of a run in which count workers printed panic and could not
// prepare: the controller's own lines up to the abort line, and the panics
// only once the first worker was created.
void expect_aborted(const std::string& panic, int count) {
  const std::string output = fake::console_output();
  const Extracted panics = extract(output, panic);
  EXPECT_EQ(panics.rest, std::string(kBeforeWorkersReady) + "Test aborted: " +
                             std::to_string(count) +
                             " of 4 workers could not prepare their scratch "
                             "files\n");
  EXPECT_EQ(panics.count, count);
  EXPECT_GT(panics.first, output.find("Creating thread 0\n"));
}

TEST_F(RunControllerTest, NoWorkerPreparedAbortsWithoutStarting) {
  fake::fail(Operation::kCreate, 1, EROFS, true);

  EXPECT_EQ(run(), 1);

  expect_aborted("Panic! Read-only file system\n\n", 4);
  EXPECT_EQ(fake::open_files(), 0);
  EXPECT_TRUE(fake::transfers().empty());
}

TEST_F(RunControllerTest, OneWorkerUnpreparedReleasesTheOthersToClose) {
  fake::fail(Operation::kWrite, 1, ENOSPC, false);

  EXPECT_EQ(run(), 1);

  expect_aborted("Panic! No space left on device\n\n", 1);
  // The three ready workers closed their files untouched by any sort. The
  // one that panicked leaves its handle to process exit; its name was
  // already removed at creation.
  EXPECT_EQ(fake::open_files(), 1);
  EXPECT_EQ(fake::transfers().size(), std::size_t{3 * kBlockCount});
  EXPECT_EQ(fake::calls(Operation::kSeek), 0);
  EXPECT_EQ(fake::calls(Operation::kRead), 0);
  for (const WorkerSlot& slot : worker_slots) {
    EXPECT_EQ(slot.reads + slot.writes + slot.failures, 0);
  }
}

// What a worker prints when it cannot be started, after its "Creating
// thread" line.
std::string not_started(int worker, const char* operation,
                        const char* reason) {
  return "Creating thread " + std::to_string(worker) + "\n" + operation +
         " failed: " + reason + "\n\n";
}

const char kNotStartedAbort[] =
    "Waiting for threads to initialise ...\n"
    "Test aborted: 4 of 4 workers could not be started\n";

TEST_F(RunControllerTest, ThreadsThatCannotBeCreatedAreReportedWithTheReason) {
  support::fail_call(support::Call::kPthreadCreate, 1, EAGAIN, true);

  EXPECT_EQ(run(), 1);

  std::string expected = kOpening;
  for (int i = 0; i < kWorkerCount; ++i) {
    expected += not_started(i, "CreateThread",
                            "Resource temporarily unavailable");
  }
  EXPECT_EQ(fake::console_output(), expected + kNotStartedAbort);
  EXPECT_TRUE(fake::created_names().empty());
}

// Events and threads are refused only when the handle table is full. With
// at most two entries left no worker starts, so which object is refused is
// certain.
struct FullTable {
  const char* name;
  int free_entries;
  std::string lines;  // between the opening and the waiting line
};

void PrintTo(const FullTable& row, std::ostream* out) { *out << row.name; }

class FullTableRun : public RunControllerTest,
                     public ::testing::WithParamInterface<FullTable> {};

TEST_P(FullTableRun, RefusedObjectsAreReportedWithTheReason) {
  std::vector<platform::Handle> taken;
  while (platform::Handle event = platform::CreateEventA()) {
    taken.push_back(event);
  }
  for (int i = 0; i < GetParam().free_entries; ++i) {
    ASSERT_FALSE(taken.empty());
    ASSERT_EQ(platform::CloseHandle(taken.back()), 1);
    taken.pop_back();
  }

  const int exit_code = run();
  for (platform::Handle event : taken) platform::CloseHandle(event);

  EXPECT_EQ(exit_code, 1);
  EXPECT_EQ(fake::console_output(),
            kOpening + GetParam().lines + kNotStartedAbort);
  EXPECT_TRUE(fake::created_names().empty());
}

const char kTableFull[] = "Too many open files";

INSTANTIATE_TEST_SUITE_P(
    Objects, FullTableRun,
    ::testing::Values(
        // Without a start signal no worker could be released.
        FullTable{"NoStartSignal", 0,
                  "CreateEventA failed: Too many open files\n\n"},
        FullTable{"NoReadySignals", 1,
                  not_started(0, "CreateEventA", kTableFull) +
                      not_started(1, "CreateEventA", kTableFull) +
                      not_started(2, "CreateEventA", kTableFull) +
                      not_started(3, "CreateEventA", kTableFull)},
        FullTable{"NoFirstThread", 2,
                  not_started(0, "CreateThread", kTableFull) +
                      not_started(1, "CreateEventA", kTableFull) +
                      not_started(2, "CreateEventA", kTableFull) +
                      not_started(3, "CreateEventA", kTableFull)}),
    support::RowName());

TEST_F(RunControllerTest, FailedTransfersGiveTheFullReportAndExitOne) {
  // The first 100 timed transfers of the run succeed, every later one
  // fails at its seek (and so costs no copy).
  constexpr int kSucceeding = 100;
  // The counter stands still, so every time is 0.000 and every speed a
  // division by zero; the counts are what this run is about.
  fake::set_counter(0, 0);
  fake::set_tick_counts({1000, 4500});
  fake::fail(Operation::kSeek, kSucceeding + 1, EIO, true);

  EXPECT_EQ(run(), 1);

  int reads = 0;
  int writes = 0;
  for (const fake::Transfer& transfer : fake::transfers()) {
    (transfer.write ? writes : reads) += 1;
  }
  writes -= kFillWrites;
  EXPECT_EQ(reads + writes, kSucceeding);
  char counts[256];
  std::snprintf(counts, sizeof counts,
                "Blocks read:     %8i, total read time:  0.000 seconds\n"
                "Blocks written:  %8i, total write time: 0.000 seconds\n",
                reads, writes);

  const std::string output = fake::console_output();
  const Extracted failures =
      extract(output, "SetFilePointer failed: Input/output error\n\n");
  EXPECT_EQ(failures.rest, std::string(kBeforeWorkersReady) +
                               kUntilTestFinished +
                               "Test time:       3 seconds\n" + counts +
                               "Av. read speed:  inf MB/sec\n"
                               "Av. write speed: inf MB/sec\n"
                               "Finished\n");
  EXPECT_EQ(failures.count, fake::calls(Operation::kSeek) - kSucceeding);
  int counted_failures = 0;
  for (const WorkerSlot& slot : worker_slots) counted_failures += slot.failures;
  EXPECT_EQ(counted_failures, failures.count);
  EXPECT_GT(failures.first, output.find("Starting the test\n"));
  EXPECT_EQ(fake::open_files(), 0);
}

TEST_F(RunControllerTest, EveryTimedTransferFailingReportsNothingMoved) {
  // The counter runs, yet no failed transfer may be timed.
  fake::set_counter(5000, 3);
  fake::set_tick_counts({7000, 9500});
  // Preparation makes the fill writes and nothing else; everything after
  // them fails.
  fake::fail(Operation::kWrite, kFillWrites + 1, EIO, true);
  fake::fail(Operation::kRead, 1, EIO, true);
  fake::fail(Operation::kSeek, 1, EIO, true);

  EXPECT_EQ(run(), 1);

  const std::string output = fake::console_output();
  const Extracted failures =
      extract(output, "SetFilePointer failed: Input/output error\n\n");
  // "nan" or "-nan", as the C library spells 0.0 * 4.0 / 0.0.
  std::string rest = failures.rest;
  for (std::size_t at = rest.find("-nan"); at != std::string::npos;
       at = rest.find("-nan", at)) {
    rest.erase(at, 1);
  }
  EXPECT_EQ(rest,
            std::string(kBeforeWorkersReady) + kUntilTestFinished +
                "Test time:       2 seconds\n"
                "Blocks read:            0, total read time:  0.000 seconds\n"
                "Blocks written:         0, total write time: 0.000 seconds\n"
                "Av. read speed:  nan MB/sec\n"
                "Av. write speed: nan MB/sec\n"
                "Finished\n");
  // Every worker went through its whole sort, one failure per transfer.
  EXPECT_EQ(failures.count, fake::calls(Operation::kSeek));
  for (const WorkerSlot& slot : worker_slots) {
    // The first partition of 256 blocks alone tries 260 reads, 4 writes.
    EXPECT_GE(slot.failures, kBlockCount + 8);
  }
  EXPECT_GT(failures.first, output.find("Starting the test\n"));
  EXPECT_EQ(fake::transfers().size(), std::size_t{kFillWrites});
  EXPECT_EQ(fake::open_files(), 0);
}

}  // namespace
