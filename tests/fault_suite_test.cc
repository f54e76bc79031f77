// Every failure a run can meet, one run each: every kind of platform call a
// run makes, at every call number, failing once or from then on. Over the
// fake platform and a run small enough for that (tests/small_run: four
// workers of four 32 KiB blocks), each run is held to what must be true of
// any run instead of to counts worked out by hand: it ends; each failure is
// one line with its reason and its empty line, where such a line may stand;
// the controller's own lines are exactly those of a finished or an aborted
// run; counted and failed transfers add up to the attempted ones; a run cut
// short leaves the counters alone; the exit code says what happened.
#include <gtest/gtest.h>

#include <sys/mman.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <future>
#include <iostream>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake/fake_platform.h"
#include "fake/fresh_run.h"
#include "system_calls.h"
#include "support/failing_calls.h"
#include "disk_test.h"
#include "run_controller.h"

namespace {

using fake::Operation;
using support::Call;

constexpr int kFillWrites = kWorkerCount * kBlockCount;
constexpr int kJunk = 7777;  // in every counter before a run
constexpr auto kRunLimit = std::chrono::seconds(30);

std::string text_of(int error) {
  char text[1024] = "<unknown error>";
  platform::FormatMessageA(static_cast<std::uint32_t>(error), text,
                           sizeof text - 1);
  return text;
}

// --- where a run can fail ---

// One kind of call a run makes that can fail: a fake file operation or a
// system call of the platform's own, the error it is failed with, and the
// reason each of its failures is then reported with.
struct FaultPoint {
  const char* name;
  bool fake_file_operation;
  Operation operation;  // for a fake file operation
  Call call;            // for a system call
  // Whether the call is made only where getrandom is refused: then it is.
  bool getrandom_refused;
  int error;
  // -1 where a failure is absorbed (a fallback serves) and prints nothing.
  int reported_as;
};

const FaultPoint kFaultPoints[] = {
    {"CreateFileA", true, Operation::kCreate, Call{}, false, EACCES, EACCES},
    {"SetFilePointer", true, Operation::kSeek, Call{}, false, EIO, EIO},
    {"ReadFile", true, Operation::kRead, Call{}, false, EIO, EIO},
    {"WriteFile", true, Operation::kWrite, Call{}, false, ENOSPC, ENOSPC},
    {"pthread_create", false, Operation{}, Call::kPthreadCreate, false, EAGAIN,
     EAGAIN},
    {"mmap", false, Operation{}, Call::kMmap, false, ENOMEM, ENOMEM},
    {"getrandom", false, Operation{}, Call::kGetrandom, false, EPERM, -1},
    // The names then come from /dev/urandom; where that fails too, the
    // worker panics with getrandom's reason.
    {"OpenUrandom", false, Operation{}, Call::kOpen, true, ENOENT, ENOSYS},
    {"ReadUrandom", false, Operation{}, Call::kRead, true, EIO, ENOSYS},
};

constexpr int kRefusedGetrandom = ENOSYS;

int failures_of(const FaultPoint& point) {
  return point.fake_file_operation ? fake::failures(point.operation)
                                   : support::calls_failed(point.call);
}

void arm(const FaultPoint& point, int nth, bool persistent) {
  if (point.fake_file_operation) {
    fake::fail(point.operation, nth, static_cast<std::uint32_t>(point.error),
               persistent);
  } else {
    support::fail_call(point.call, nth, point.error, persistent);
  }
}

// --- the run ---

// Every block of memory the run maps, so that it can be given back after
// the run as the end of the process would: the workers never free theirs.
std::mutex mapped_mutex;
std::vector<std::pair<void*, std::size_t>> mapped;

void* remembering_mmap(void* address, std::size_t length, int protection,
                       int flags, int fd, off_t offset) {
  void* block = platform::kSystemCalls.mmap(address, length, protection,
                                            flags, fd, offset);
  if (block != MAP_FAILED) {
    std::lock_guard<std::mutex> hold(mapped_mutex);
    mapped.emplace_back(block, length);
  }
  return block;
}

void unmap_the_runs_memory() {
  std::lock_guard<std::mutex> hold(mapped_mutex);
  for (const auto& block : mapped) munmap(block.first, block.second);
  mapped.clear();
}

void preset_counters() {
  for (WorkerSlot& slot : worker_slots) {
    slot.reads = kJunk;
    slot.writes = kJunk;
    slot.read_ticks = kJunk;
    slot.write_ticks = kJunk;
    slot.failures = kJunk;
  }
}

// A fresh start, every system call counted, point's precondition in place.
void begin_run(const FaultPoint& point) {
  start_fresh_run();
  support::restore_calls();
  platform::system_calls.mmap = remembering_mmap;
  support::count_calls();
  preset_counters();
  if (point.getrandom_refused) {
    support::fail_call(Call::kGetrandom, 1, kRefusedGetrandom, true);
  }
}

void end_run() {
  support::restore_calls();
  unmap_the_runs_memory();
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

std::vector<std::string> opening_and_start() {
  std::vector<std::string> lines = {
      "Quillaverdin",
      "============",
      "No. threads: " + std::to_string(kWorkerCount),
      "No. blocks:  " + std::to_string(kBlockCount),
      "Block size:  " + std::to_string(kBlockSize),
      "",
      "Starting test at 00:00:00",
      ""};
  for (int i = 0; i < kWorkerCount; ++i) {
    lines.push_back("Creating thread " + std::to_string(i));
  }
  lines.push_back("Waiting for threads to initialise ...");
  return lines;
}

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
  const std::string reason =
      point.reported_as < 0 ? "" : text_of(point.reported_as);
  const std::string printed_reason = reason.substr(0, reason.size() - 1);
  const Taken taken = take_apart(fake::console_output(), printed_reason);

  // One line for every failed call, unless a fallback absorbed it.
  const int expected_lines = point.reported_as < 0 ? 0 : failures_of(point);
  EXPECT_EQ(static_cast<int>(taken.failures.size()), expected_lines);

  std::vector<std::string> own = opening_and_start();
  const std::size_t created_first = own.size() - kWorkerCount - 1;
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
  const int ready = kWorkerCount - missing;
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
  // the first "Creating thread" and before the waiting ends; a timed one
  // between "Starting the test" and "Test finished".
  for (const auto& failure : taken.failures) {
    if (is_timed_failure(failure.first)) {
      EXPECT_EQ(failure.second, waiting + 3) << failure.first;
    } else {
      EXPECT_GT(failure.second, created_first) << failure.first;
      EXPECT_LE(failure.second, waiting) << failure.first;
    }
  }

  // Each file that was made is closed, but a panicked worker's, which the
  // end of the process would close; no two workers shared a name.
  const int files_made = fake::calls(Operation::kCreate) -
                         fake::failures(Operation::kCreate);
  EXPECT_EQ(fake::open_files(), files_made - ready);
  const std::vector<std::string> names = fake::created_names();
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()).size(),
            names.size());
}

// --- the loop ---

// For each point, a run for every call number that a run reaches: the
// workers share one generator in whatever order they draw, so their files,
// and with them the sort's calls, differ a little from run to run. The
// loop goes on until the nth call does not come.
TEST(FaultSuite, EveryCallOfARunFailingOnceOrFromThenOn) {
  constexpr int kMostCalls = 10000;  // a bound for a loop that never ends
  for (const FaultPoint& point : kFaultPoints) {
    std::cout << point.name << ":";
    for (const bool persistent : {false, true}) {
      int runs = 0;
      for (int nth = 1; nth <= kMostCalls; ++nth) {
        SCOPED_TRACE(std::string(point.name) + " call " + std::to_string(nth) +
                     (persistent ? " and on" : " once"));
        begin_run(point);
        arm(point, nth, persistent);
        const int exit_code = run_to_the_end();
        if (exit_code < 0) {
          ADD_FAILURE() << "the run never ended";
          std::abort();
        }
        const bool reached = failures_of(point) != 0;
        EXPECT_TRUE(reached || nth > 1) << "never called";
        expect_run_holds_together(point, exit_code);
        end_run();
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
