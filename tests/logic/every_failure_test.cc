// Every failure a run can meet, one run each: every platform operation that
// can fail, at every call number a run reaches, failing once or from then
// on. Over the fake platform and a run small enough for that
// (small_run_size.cc: four workers of four 32 KiB blocks), each run is held
// to what must be true of any run instead of to counts worked out by hand: it
// ends; each failure is one line with its reason and its empty line, where
// such a line may stand; the controller's own lines are exactly those of a
// finished or an aborted run; counted and failed transfers add up to the
// attempted ones; a run cut short leaves the counters alone; the exit code
// says what happened; every handle the run made is closed.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake/fake_platform.h"
#include "fake/fresh_run.h"
#include "disk_test.h"
#include "error_text.h"
#include "run_controller.h"

namespace {

using fake::Operation;

const int kFillWrites = kWorkerCount * kBlockCount;
constexpr int kJunk = 7777;  // in every counter before a run
constexpr auto kRunLimit = std::chrono::seconds(30);

std::string text_of(std::uint32_t error) { return error_text_of(error).text; }

// --- where a run can fail ---

// Every operation of the platform that can fail, the error it is failed
// with, and whether the run reports such a failure with a line (with the
// error's text as the reason).
struct FaultPoint {
  const char* name;
  Operation operation;
  std::uint32_t error;
  bool reported;
};

const FaultPoint kFaultPoints[] = {
    {"CreateEventA", Operation::kCreateEvent, ENOMEM, true},
    {"CreateThread", Operation::kCreateThread, EAGAIN, true},
    {"GlobalAlloc", Operation::kGlobalAlloc, ENOMEM, true},
    {"CoCreateGuid", Operation::kCoCreateGuid, ENOSYS, true},
    {"CreateFileA", Operation::kCreateFile, EACCES, true},
    {"SetFilePointer", Operation::kSeek, EIO, true},
    {"ReadFile", Operation::kRead, EIO, true},
    {"WriteFile", Operation::kWrite, ENOSPC, true},
    // A file's close that reports an error has closed it all the same, and
    // nothing is left to do about it.
    {"CloseHandle", Operation::kCloseHandle, EIO, false},
};

// --- the run ---

void preset_counters() {
  for (WorkerSlot& slot : worker_slots) {
    slot.reads = kJunk;
    slot.writes = kJunk;
    slot.read_ticks = kJunk;
    slot.write_ticks = kJunk;
    slot.failures = kJunk;
  }
}

// The run's exit code, or -1 once it has run past the limit: it hangs, and
// the process can only be ended.
int run_to_the_end() {
  std::packaged_task<int()> task([] {
    static char program[] = "quillaverdin";
    char* argv[] = {program, nullptr};
    return run_controller(1, argv);
  });
  std::future<int> exit_code = task.get_future();
  std::thread run(std::move(task));
  if (exit_code.wait_for(kRunLimit) != std::future_status::ready) {
    run.detach();
    return -1;
  }
  run.join();
  return exit_code.get();
}

// --- what must hold of any run ---

std::vector<std::string> lines_of(const std::string& output) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find('\n', start);
    if (end == std::string::npos) end = output.size();
    lines.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  return lines;
}

bool is_timed_failure(const std::string& line) {
  for (const char* prefix :
       {"SetFilePointer failed: ", "ReadFile failed: ", "WriteFile failed: "}) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

bool is_start_failure(const std::string& line) {
  return line.rfind("CreateThread failed: ", 0) == 0 ||
         line.rfind("CreateEventA failed: ", 0) == 0;
}

bool is_panic(const std::string& line) { return line.rfind("Panic! ", 0) == 0; }

std::string reason_in(const std::string& failure) {
  return failure.substr(is_panic(failure) ? std::strlen("Panic! ")
                                          : failure.find(": ") + 2);
}

// The output taken apart: the controller's own lines, and the failure
// lines with the number of own lines printed before each.
struct Taken {
  std::vector<std::string> own;
  std::vector<std::pair<std::string, std::size_t>> failures;
  int panics = 0;
  int unstarted = 0;
  int timed = 0;
};

Taken take_apart(const std::string& output, const std::string& reason) {
  Taken taken;
  const std::vector<std::string> lines = lines_of(output);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const std::string& line = lines[i];
    if (!is_panic(line) && !is_start_failure(line) && !is_timed_failure(line)) {
      taken.own.push_back(line);
      continue;
    }
    taken.failures.emplace_back(line, taken.own.size());
    EXPECT_EQ(reason_in(line), reason) << line;
    EXPECT_TRUE(i + 1 < lines.size() && lines[i + 1].empty())
        << "no empty line after \"" << line << "\"";
    ++i;
    taken.panics += is_panic(line) ? 1 : 0;
    taken.unstarted += is_start_failure(line) ? 1 : 0;
    taken.timed += is_timed_failure(line) ? 1 : 0;
  }
  return taken;
}

const std::vector<std::string> kOpening = {
    "Quillaverdin",
    "============",
    "No. threads: " + std::to_string(kWorkerCount),
    "No. blocks:  " + std::to_string(kBlockCount),
    "Block size:  " + std::to_string(kBlockSize),
    "",
    "Starting test at 00:00:00",
    ""};

// The counter stands still, so every time is 0.000 and each speed a count
// divided by zero.
std::vector<std::string> report(int reads, int writes) {
  const auto speed = [](int count) {
    return std::string(count == 0 ? "nan" : "inf") + " MB/sec";
  };
  char read_line[128];
  std::snprintf(read_line, sizeof read_line,
                "Blocks read:     %8i, total read time:  0.000 seconds", reads);
  char write_line[128];
  std::snprintf(write_line, sizeof write_line,
                "Blocks written:  %8i, total write time: 0.000 seconds",
                writes);
  return {"Done",
          "",
          "Starting the test",
          "Test finished",
          "",
          "Test time:       0 seconds",
          read_line,
          write_line,
          "Av. read speed:  " + speed(reads),
          "Av. write speed: " + speed(writes),
          "Finished"};
}

std::string without_minus_nan(std::string line) {
  const std::size_t at = line.find("-nan");
  if (at != std::string::npos) line.erase(at, 1);
  return line;
}

void expect_run_holds_together(const FaultPoint& point, int exit_code) {
  const std::string reason = point.reported ? text_of(point.error) : "";
  const std::string printed_reason = reason.substr(0, reason.size() - 1);
  Taken taken = take_apart(fake::console_output(), printed_reason);

  // One line for every failed call, where the run reports them.
  const int failed_calls = fake::failures(point.operation);
  EXPECT_EQ(static_cast<int>(taken.failures.size()),
            point.reported ? failed_calls : 0);

  // Without the start signal nothing could release a worker, so none is
  // started: its line is the only one before the waiting.
  const bool no_start_signal =
      !taken.failures.empty() &&
      taken.failures.front().second == kOpening.size();
  std::vector<std::string> own = kOpening;
  if (no_start_signal) {
    EXPECT_EQ(taken.failures.front().first.rfind("CreateEventA failed: ", 0),
              0u);
    EXPECT_EQ(taken.failures.size(), 1u);
    taken.unstarted = kWorkerCount;
  } else {
    for (int i = 0; i < kWorkerCount; ++i) {
      own.push_back("Creating thread " + std::to_string(i));
    }
  }
  own.push_back("Waiting for threads to initialise ...");
  const std::size_t waiting = own.size();
  int reads = 0;
  int writes = 0;
  int failures = 0;
  for (const WorkerSlot& slot : worker_slots) {
    reads += slot.reads;
    writes += slot.writes;
    failures += slot.failures;
  }

  const int missing = taken.panics + taken.unstarted;
  if (missing != 0) {
    const char* what = taken.unstarted == 0   ? "prepare their scratch files"
                       : taken.panics == 0    ? "be started"
                                              : "be started or prepare their "
                                                "scratch files";
    own.push_back("Test aborted: " + std::to_string(missing) + " of " +
                  std::to_string(kWorkerCount) + " workers could not " + what);
    EXPECT_EQ(exit_code, 1);
    EXPECT_EQ(taken.timed, 0);
    // No worker was released: every counter is as it was.
    for (const WorkerSlot& slot : worker_slots) {
      EXPECT_EQ(slot.reads, kJunk);
      EXPECT_EQ(slot.writes, kJunk);
      EXPECT_EQ(slot.read_ticks, kJunk);
      EXPECT_EQ(slot.write_ticks, kJunk);
      EXPECT_EQ(slot.failures, kJunk);
    }
    EXPECT_EQ(fake::calls(Operation::kSeek), 0);
  } else {
    const std::vector<std::string> rest = report(reads, writes);
    own.insert(own.end(), rest.begin(), rest.end());
    EXPECT_EQ(exit_code, taken.timed == 0 ? 0 : 1);
    // Every timed transfer tried, seeks first: counted, or failed and
    // reported.
    EXPECT_EQ(reads + writes + failures, fake::calls(Operation::kSeek));
    EXPECT_EQ(failures, taken.timed);
    EXPECT_EQ(reads + writes,
              static_cast<int>(fake::transfers().size()) - kFillWrites);
  }
  std::vector<std::string> own_seen = taken.own;
  for (std::string& line : own_seen) line = without_minus_nan(line);
  EXPECT_EQ(own_seen, own);

  // Failure lines only where they can be: a worker's or a start's after
  // the first "Creating thread" (the start signal's before it) and before
  // the waiting ends; a timed one between "Starting the test" and "Test
  // finished".
  for (const auto& failure : taken.failures) {
    if (is_timed_failure(failure.first)) {
      EXPECT_EQ(failure.second, waiting + 3) << failure.first;
    } else {
      EXPECT_GE(failure.second, kOpening.size()) << failure.first;
      EXPECT_LE(failure.second, waiting) << failure.first;
    }
  }

  // Every handle the run made is closed once it has ended, a panicked
  // worker's file included; no two workers shared a name.
  EXPECT_EQ(fake::open_handles(), 0);
  const std::vector<std::string> names = fake::created_names();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(),
            names.size());
}

// --- the loop ---

// For each point, a run for every call number that a run reaches: the
// workers share one generator in whatever order they draw, so their files,
// and with them the sort's calls, differ a little from run to run. The
// loop goes on until the nth call does not come.
TEST(EveryFailure, EveryCallOfARunFailingOnceOrFromThenOn) {
  constexpr int kMostCalls = 10000;  // a bound for a loop that never ends
  for (const FaultPoint& point : kFaultPoints) {
    std::cout << point.name << ":";
    for (const bool persistent : {false, true}) {
      int runs = 0;
      for (int nth = 1; nth <= kMostCalls; ++nth) {
        SCOPED_TRACE(std::string(point.name) + " call " + std::to_string(nth) +
                     (persistent ? " and on" : " once"));
        start_fresh_run();
        preset_counters();
        fake::fail(point.operation, nth, point.error, persistent);
        const int exit_code = run_to_the_end();
        if (exit_code < 0) {
          ADD_FAILURE() << "the run never ended";
          std::abort();
        }
        const bool reached = fake::failures(point.operation) != 0;
        EXPECT_TRUE(reached || nth > 1) << "never called";
        expect_run_holds_together(point, exit_code);
        ++runs;
        if (!reached || ::testing::Test::HasFailure()) break;
      }
      std::cout << " " << runs << (persistent ? " failing from then on\n"
                                              : " runs failing once,");
      if (::testing::Test::HasFailure()) return;
    }
  }
}

}  // namespace
