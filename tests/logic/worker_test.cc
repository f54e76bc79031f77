// One worker over the in-memory platform, run on its own thread: the file
// it builds, when it reports ready, what it does once released or
// cancelled, and how it gives up when its file cannot be built.
#include "worker.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <initializer_list>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "fake/fresh_run.h"
#include "support/tables.h"
#include "disk_test.h"
#include "random_pool.h"

namespace {

using fake::Operation;

constexpr int kWorker = 1;
constexpr std::uint32_t kWaitMs = 120000;  // a bound for a hung worker only

class WorkerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_fresh_run();
  }
  void TearDown() override {
    for (platform::Handle handle :
         {thread_, worker_slots[kWorker].ready, start_signal.event}) {
      if (handle != nullptr) {
        EXPECT_EQ(platform::CloseHandle(handle), 1);
      }
    }
  }

  // What the controller does before a worker starts, then the thread.
  void start_worker() {
    start_signal.event = platform::CreateEventA();
    worker_slots[kWorker].ready = platform::CreateEventA();
    ASSERT_NE(start_signal.event, nullptr);
    ASSERT_NE(worker_slots[kWorker].ready, nullptr);
    thread_ = platform::CreateThread(worker_main, kWorker);
    ASSERT_NE(thread_, nullptr);
  }

  // Values the worker must either clear before its sort or leave alone.
  void preset_counters() {
    WorkerSlot& slot = worker_slots[kWorker];
    slot.reads = 1111;
    slot.writes = 2222;
    slot.read_ticks = 3333.0;
    slot.write_ticks = 4444.0;
    slot.failures = 5555;
  }

  void expect_counters_untouched() {
    const WorkerSlot& slot = worker_slots[kWorker];
    EXPECT_EQ(slot.reads, 1111);
    EXPECT_EQ(slot.writes, 2222);
    EXPECT_EQ(slot.read_ticks, 3333.0);
    EXPECT_EQ(slot.write_ticks, 4444.0);
    EXPECT_EQ(slot.failures, 5555);
  }

  bool wait_ready() {
    return platform::WaitForSingleObject(worker_slots[kWorker].ready,
                                         kWaitMs) == platform::WAIT_OBJECT_0;
  }

  bool wait_ended() {
    return platform::WaitForSingleObject(thread_, kWaitMs) ==
           platform::WAIT_OBJECT_0;
  }

  platform::Handle thread_ = nullptr;
};

bool is_scratch_name(const std::string& name) {
  if (name.size() != 32) return false;
  for (char c : name) {
    if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
  }
  return true;
}

// The keys of the worker's file as it is closed, the last moment it can be
// seen.
std::vector<std::int32_t> keys_at_close;

void record_keys(platform::Handle file) { keys_at_close = fake::keys_of(file); }

TEST_F(WorkerTest, BuildsItsFileFromPoolWindowsThenSortsItWholeAndCloses) {
  keys_at_close.clear();
  fake::on_file_close(record_keys);
  ASSERT_NO_FATAL_FAILURE(start_worker());
  ASSERT_TRUE(wait_ready());

  // Ready and held: the file is whole before any timed transfer.
  ASSERT_EQ(fake::created_names().size(), 1u);
  EXPECT_TRUE(is_scratch_name(fake::created_names()[0]))
      << fake::created_names()[0];
  platform::Handle file = fake::created_file(0);
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(fake::size_of(file), static_cast<std::uint64_t>(kBlockCount) * kBlockSize);
  EXPECT_EQ(fake::calls(Operation::kSeek), 0);
  EXPECT_EQ(fake::calls(Operation::kRead), 0);
  EXPECT_EQ(fake::calls(Operation::kWrite), kBlockCount);

  // The same draws made afresh: the pool, then one offset per block.
  const std::uint32_t state_after_fill = random_state.load();
  random_state = 1;
  std::vector<unsigned char> pool(kPoolSize);
  draw_random_bytes(pool.data(), kPoolSize);
  for (int k = 0; k < kBlockCount; ++k) {
    const int offset = draw_random();
    ASSERT_LE(offset, 32767);
    const std::vector<unsigned char> block = fake::block_of(file, k);
    ASSERT_EQ(block.size(), static_cast<std::size_t>(kBlockSize));
    ASSERT_EQ(std::memcmp(block.data(), pool.data() + offset, kBlockSize), 0)
        << "block " << k << " is not the pool window at " << offset;
  }
  EXPECT_EQ(random_state.load(), state_after_fill);
  std::vector<std::int32_t> keys_in_order = fake::keys_of(file);
  std::sort(keys_in_order.begin(), keys_in_order.end());

  preset_counters();
  platform::SetEvent(start_signal.event);
  ASSERT_TRUE(wait_ended());

  // The sort had the whole file, from its first block to its last.
  EXPECT_EQ(keys_at_close, keys_in_order);
  EXPECT_EQ(fake::open_files(), 0);
  EXPECT_EQ(fake::console_output(), "");
  // Counted from zero: the slot holds the timed transfers and nothing else.
  int reads = 0;
  int writes = 0;
  const std::vector<fake::Transfer> log = fake::transfers();
  ASSERT_GT(log.size(), static_cast<std::size_t>(kBlockCount));
  for (std::size_t i = kBlockCount; i < log.size(); ++i) {
    (log[i].write ? writes : reads) += 1;
  }
  const WorkerSlot& slot = worker_slots[kWorker];
  EXPECT_EQ(slot.reads, reads);
  EXPECT_EQ(slot.writes, writes);
  EXPECT_EQ(slot.failures, 0);
  EXPECT_EQ(fake::calls(Operation::kSeek), reads + writes);
}

TEST_F(WorkerTest, CancelledStartClosesWithoutSorting) {
  ASSERT_NO_FATAL_FAILURE(start_worker());
  ASSERT_TRUE(wait_ready());
  preset_counters();

  start_signal.cancelled = true;
  platform::SetEvent(start_signal.event);
  ASSERT_TRUE(wait_ended());

  EXPECT_EQ(fake::open_files(), 0);
  EXPECT_EQ(fake::transfers().size(), static_cast<std::size_t>(kBlockCount));
  EXPECT_EQ(fake::calls(Operation::kSeek), 0);
  EXPECT_EQ(fake::calls(Operation::kRead), 0);
  expect_counters_untouched();
}

// A worker that cannot build its file: no buffer, no name, no file, a
// write that fails.
struct FillFailure {
  const char* name;
  Operation operation;
  int nth;
  bool persistent;
  std::uint32_t error;
  const char* line;
  int write_calls;  // the failing one is the last
  bool file_made;   // a creation was tried
  bool pool_drawn;  // the generator gave the pool, before any file existed
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FillFailure& c, std::ostream* os) { *os << c.name; }

class FillFailureTable : public WorkerTest,
                         public ::testing::WithParamInterface<FillFailure> {};

TEST_P(FillFailureTable, PanicsAndNeverBecomesReady) {
  const FillFailure& c = GetParam();
  fake::fail(c.operation, c.nth, c.error, c.persistent);
  preset_counters();
  ASSERT_NO_FATAL_FAILURE(start_worker());

  // Never released: a worker that waited for the start would hang here.
  ASSERT_TRUE(wait_ended());

  EXPECT_EQ(fake::console_output(), c.line);
  EXPECT_EQ(platform::WaitForSingleObject(worker_slots[kWorker].ready, 0),
            platform::WAIT_TIMEOUT);
  expect_counters_untouched();
  EXPECT_EQ(fake::calls(Operation::kWrite), c.write_calls);
  EXPECT_EQ(fake::calls(Operation::kSeek), 0);
  EXPECT_EQ(fake::calls(Operation::kRead), 0);
  EXPECT_EQ(fake::created_names().size(), c.file_made ? 1u : 0u);
  // Closed, and so deleted, though the worker never got to its sort.
  EXPECT_EQ(fake::open_files(), 0);
  // The shared generator went as far as the pool and one offset a write,
  // and no further: the other workers draw on from there.
  const std::uint32_t reached = random_state.load();
  random_state = 1;
  const int draws =
      (c.pool_drawn ? static_cast<int>(kPoolSize) : 0) + c.write_calls;
  for (int i = 0; i < draws; ++i) draw_random();
  EXPECT_EQ(reached, random_state.load())
      << "not the generator's state after " << draws << " draws";
}

INSTANTIATE_TEST_SUITE_P(
    Fill, FillFailureTable,
    ::testing::Values(
        FillFailure{"BufferCannotBeAllocated", Operation::kGlobalAlloc, 1,
                    false, ENOMEM, "Panic! Cannot allocate memory\n\n", 0,
                    false, false},
        // With no random source at all there is no fresh name: the worker
        // never opens a file, though it has drawn its pool by then.
        FillFailure{"NoRandomSource", Operation::kCoCreateGuid, 1, true,
                    ENOSYS, "Panic! Function not implemented\n\n", 0, false,
                    true},
        // A failed creation shows at the first write, with its own cause.
        FillFailure{"CreateReadOnly", Operation::kCreateFile, 1, false, EROFS,
                    "Panic! Read-only file system\n\n", 1, true, true},
        FillFailure{"CreateNoDirectIo", Operation::kCreateFile, 1, false,
                    platform::kErrorDirectIoUnsupported,
                    "Panic! The file system does not support unbuffered "
                    "(direct) I/O\n\n",
                    1, true, true},
        FillFailure{"FirstWriteNoSpace", Operation::kWrite, 1, false, ENOSPC,
                    "Panic! No space left on device\n\n", 1, true, true},
        FillFailure{"LastWriteIoError", Operation::kWrite, kBlockCount, false,
                    EIO, "Panic! Input/output error\n\n", kBlockCount, true,
                    true}),
    support::RowName());

// Each name is the GUID's 32 digits alone, and a fresh GUID makes a fresh
// name: two workers must never share one file.
TEST_F(WorkerTest, ScratchNamesAreFreshHexDigits) {
  std::set<std::string> names;
  for (int i = 0; i < 8; ++i) {
    char name[33];
    std::memset(name, 'x', sizeof name);
    EXPECT_EQ(make_scratch_name(name), name);
    ASSERT_EQ(std::memchr(name, '\0', sizeof name), name + 32);
    EXPECT_TRUE(is_scratch_name(name)) << name;
    names.insert(name);
  }
  EXPECT_EQ(names.size(), 8u);
}

}  // namespace
