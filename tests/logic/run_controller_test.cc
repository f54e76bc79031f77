// Whole runs of the controller and its workers over the in-memory
// platform, in what the runs of every_failure_test.cc (every call
// of a small run failing) cannot show: the exact lines of workers that
// cannot be started, signals and threads refused by a full handle table,
// and a run of full size in which no timed transfer succeeds, with the
// test time of its timed phase alone.
//
// A run that fills every worker's file holds all of them in memory (1 GiB
// for the program's run), so only one such run is made here.
#include "run_controller.h"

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
#include "support/tables.h"
#include "disk_test.h"
#include "random_pool.h"

namespace {

using fake::Operation;

const int kFillWrites = kWorkerCount * kBlockCount;

const std::string kOpening =
    "Quillaverdin\n"
    "============\n"
    "No. threads: " + std::to_string(kWorkerCount) + "\n"
    "No. blocks:  " + std::to_string(kBlockCount) + "\n"
    "Block size:  " + std::to_string(kBlockSize) + "\n"
    "\n"
    "Starting test at 09:05:03\n"
    "\n";

std::string before_workers_ready() {
  std::string lines = kOpening;
  for (int i = 0; i < kWorkerCount; ++i) {
    lines += "Creating thread " + std::to_string(i) + "\n";
  }
  return lines + "Waiting for threads to initialise ...\n";
}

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

// What a worker prints when it cannot be started, after its "Creating
// thread" line.
std::string not_started(int worker, const char* operation,
                        const char* reason) {
  return "Creating thread " + std::to_string(worker) + "\n" + operation +
         " failed: " + reason + "\n\n";
}

// Every worker, after the first `started` ones, cannot be started for want
// of operation.
std::string none_started_after(int started, const char* operation) {
  std::string lines;
  for (int i = started; i < kWorkerCount; ++i) {
    lines += not_started(i, operation, "Too many open files");
  }
  return lines;
}

const std::string kNotStartedAbort =
    "Waiting for threads to initialise ...\n"
    "Test aborted: " + std::to_string(kWorkerCount) + " of " +
    std::to_string(kWorkerCount) + " workers could not be started\n";

TEST_F(RunControllerTest, ThreadsThatCannotBeCreatedAreReportedWithTheReason) {
  fake::fail(Operation::kCreateThread, 1, EAGAIN, true);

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

INSTANTIATE_TEST_SUITE_P(
    Objects, FullTableRun,
    ::testing::Values(
        // Without a start signal no worker could be released.
        FullTable{"NoStartSignal", 0,
                  "CreateEventA failed: Too many open files\n\n"},
        FullTable{"NoReadySignals", 1,
                  none_started_after(0, "CreateEventA")},
        FullTable{"NoFirstThread", 2,
                  not_started(0, "CreateThread", "Too many open files") +
                      none_started_after(1, "CreateEventA")}),
    support::RowName());

// The tick count runs with the files' calls: the test time is that of the
// calls between the last worker's fill and the end of the last sort, read
// once every worker is ready and again once every worker has ended.
constexpr std::uint32_t kMsPerFileCall = 7;

TEST_F(RunControllerTest, EveryTimedTransferFailingReportsNothingMoved) {
  // The counter runs, yet no failed transfer may be timed.
  fake::set_counter(5000, 3);
  fake::set_ticks(7000, kMsPerFileCall);
  // Preparation makes the fill writes and nothing else; everything after
  // them fails.
  fake::fail(Operation::kWrite, kFillWrites + 1, EIO, true);
  fake::fail(Operation::kRead, 1, EIO, true);
  fake::fail(Operation::kSeek, 1, EIO, true);

  EXPECT_EQ(run(), 1);

  const std::string output = fake::console_output();
  const Extracted failures =
      extract(output, "SetFilePointer failed: Input/output error\n\n");
  // "nan" or "-nan", as the C library spells no blocks over no time.
  std::string rest = failures.rest;
  for (std::size_t at = rest.find("-nan"); at != std::string::npos;
       at = rest.find("-nan", at)) {
    rest.erase(at, 1);
  }
  const int timed_calls = fake::calls(Operation::kSeek) +
                          fake::calls(Operation::kRead) +
                          fake::calls(Operation::kWrite) - kFillWrites;
  const std::uint32_t test_seconds = kMsPerFileCall * timed_calls / 1000;
  ASSERT_GT(test_seconds, 0u);
  EXPECT_EQ(rest,
            before_workers_ready() + kUntilTestFinished +
                "Test time:       " + std::to_string(test_seconds) +
                " seconds\n"
                "Blocks read:            0, total read time:  0.000 seconds\n"
                "Blocks written:         0, total write time: 0.000 seconds\n"
                "Av. read speed:  nan MB/sec\n"
                "Av. write speed: nan MB/sec\n"
                "Finished\n");
  // Every worker went through its whole sort, one failure per transfer.
  EXPECT_EQ(failures.count, fake::calls(Operation::kSeek));
  for (const WorkerSlot& slot : worker_slots) {
    // The first partition of the whole file alone tries four reads more
    // than there are blocks, and four writes.
    EXPECT_GE(slot.failures, kBlockCount + 8);
  }
  EXPECT_GT(failures.first, output.find("Starting the test\n"));
  EXPECT_EQ(fake::transfers().size(), static_cast<std::size_t>(kFillWrites));
  EXPECT_EQ(fake::open_files(), 0);
}

}  // namespace
