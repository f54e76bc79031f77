// The timed phase over in-memory files: the sort's exact transfer counts and
// final order, the timing of each transfer, and how failed transfers are
// reported, left uncounted and survived.
#include "block_sort.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <numeric>
#include <random>
#include <ostream>
#include <string>
#include <vector>

#include "fake/fake_platform.h"
#include "fake/fresh_run.h"
#include "support/tables.h"
#include "disk_test.h"
#include "random_pool.h"

namespace {

using fake::Operation;

constexpr int kWorker = 0;

class BlockSortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_fresh_run();
  }

  int sort(platform::Handle file, int lo, int hi) {
    return sort_blocks(file, lo, hi, a_.data(), b_.data(), kWorker);
  }

  // Work buffers A and B, as the worker hands them to the sort.
  std::vector<unsigned char> a_ = std::vector<unsigned char>(kBlockSize);
  std::vector<unsigned char> b_ = std::vector<unsigned char>(kBlockSize);
};

// --- sort: counts and order ---

struct SortCase {
  const char* name;
  std::vector<std::int32_t> keys;
  int lo;
  int hi;
  int reads;   // -1: not pinned
  int writes;
  std::vector<std::int32_t> keys_after;
  std::vector<std::int32_t> tags_after;  // where each original block ended
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SortCase& c, std::ostream* os) { *os << c.name; }

class SortTable : public BlockSortTest,
                  public ::testing::WithParamInterface<SortCase> {};

TEST_P(SortTable, CountsAndOrder) {
  const SortCase& c = GetParam();
  platform::Handle file = fake::file_with_keys(c.keys);

  EXPECT_EQ(sort(file, c.lo, c.hi), 1);

  const WorkerSlot& slot = worker_slots[kWorker];
  if (c.reads >= 0) {
    EXPECT_EQ(slot.reads, c.reads);
    EXPECT_EQ(slot.writes, c.writes);
  }
  EXPECT_EQ(fake::transfers().size(),
            static_cast<std::size_t>(slot.reads + slot.writes));
  EXPECT_EQ(slot.failures, 0);
  EXPECT_EQ(fake::keys_of(file), c.keys_after);
  EXPECT_EQ(fake::tags_of(file), c.tags_after);
  EXPECT_EQ(fake::console_output(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Sort, SortTable,
    ::testing::Values(
        SortCase{"TwoOutOfOrder", {2, 1}, 0, 1, 8, 6, {1, 2}, {1, 0}},
        SortCase{"TwoInOrder", {1, 2}, 0, 1, 6, 4, {1, 2}, {0, 1}},
        // Equal keys stay right of the pivot: no swap beyond the fixed ones.
        SortCase{"ThreeEqual", {7, 7, 7}, 0, 2, 13, 8, {7, 7, 7}, {1, 0, 2}},
        SortCase{"ThreeOneTwo", {3, 1, 2}, 0, 2, 15, 10, {1, 2, 3},
                 {1, 2, 0}},
        SortCase{"OneBlock", {5}, 0, 0, 0, 0, {5}, {0}},
        SortCase{"EmptyRange", {5, 4}, 1, 0, 0, 0, {5, 4}, {0, 1}},
        // Bytes FF FF FF FF are -1, which sorts before 00 00 00 00.
        SortCase{"MinusOneBeforeZero", {0, -1}, 0, 1, 8, 6, {-1, 0}, {1, 0}},
        // Bytes 00 00 00 80 are the smallest key of all.
        SortCase{"SmallestKeyFirst",
                 {5, 0, INT_MIN, -1, INT_MAX},
                 0,
                 4,
                 -1,
                 -1,
                 {INT_MIN, -1, 0, 5, INT_MAX},
                 {2, 3, 1, 0, 4}}),
    support::RowName());

TEST_F(BlockSortTest, KeyIsSignedLittleEndian) {
  const unsigned char smallest[4] = {0x00, 0x00, 0x00, 0x80};
  const unsigned char minus_one[4] = {0xFF, 0xFF, 0xFF, 0xFF};
  const unsigned char mixed[4] = {0x01, 0x02, 0x03, 0x04};
  EXPECT_EQ(block_key(smallest), INT_MIN);
  EXPECT_EQ(block_key(minus_one), -1);
  EXPECT_EQ(block_key(mixed), 0x04030201);
}

TEST_F(BlockSortTest, WholeFileOfRandomKeysEndsInOrder) {
  // Wide keys and a narrow band of repeated ones, so both the signed
  // comparison and runs of equal keys are exercised.
  std::mt19937 generator(20240611u);
  std::vector<std::int32_t> keys(kBlockCount);
  for (int i = 0; i < kBlockCount; ++i) {
    const auto bits = static_cast<std::int32_t>(generator());
    keys[i] = (i % 2 == 0) ? bits : bits % 8;
  }
  platform::Handle file = fake::file_with_keys(keys);

  sort(file, 0, kBlockCount - 1);

  const std::vector<std::int32_t> after = fake::keys_of(file);
  ASSERT_EQ(after.size(), keys.size());
  EXPECT_TRUE(std::is_sorted(after.begin(), after.end()));
  // Every block is still there, whole: each tag is present once and still
  // carries the key it started with.
  const std::vector<std::int32_t> tags = fake::tags_of(file);
  std::vector<std::int32_t> sorted_tags = tags;
  std::sort(sorted_tags.begin(), sorted_tags.end());
  std::vector<std::int32_t> all(kBlockCount);
  std::iota(all.begin(), all.end(), 0);
  EXPECT_EQ(sorted_tags, all);
  for (int i = 0; i < kBlockCount; ++i) {
    EXPECT_EQ(after[i], keys[tags[i]]) << "block " << i;
  }
  EXPECT_EQ(worker_slots[kWorker].failures, 0);
}

// --- swap ---

struct SwapCase {
  const char* name;
  int x;
  int y;
  std::vector<std::int32_t> tags_after;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const SwapCase& c, std::ostream* os) { *os << c.name; }

class SwapTable : public BlockSortTest,
                  public ::testing::WithParamInterface<SwapCase> {};

TEST_P(SwapTable, ReadsBothThenWritesCrosswise) {
  const SwapCase& c = GetParam();
  platform::Handle file = fake::file_with_keys({10, 11, 12, 13, 14, 15});

  EXPECT_EQ(swap_blocks(file, c.x, c.y, a_.data(), b_.data(), kWorker), 1);

  EXPECT_EQ(worker_slots[kWorker].reads, 2);
  EXPECT_EQ(worker_slots[kWorker].writes, 2);
  const std::vector<fake::Transfer> log = fake::transfers();
  ASSERT_EQ(log.size(), 4u);
  const std::uint64_t x = static_cast<std::uint64_t>(c.x) * kBlockSize;
  const std::uint64_t y = static_cast<std::uint64_t>(c.y) * kBlockSize;
  EXPECT_FALSE(log[0].write);
  EXPECT_EQ(log[0].position, x);
  EXPECT_FALSE(log[1].write);
  EXPECT_EQ(log[1].position, y);
  EXPECT_TRUE(log[2].write);
  EXPECT_EQ(log[2].position, x);
  EXPECT_TRUE(log[3].write);
  EXPECT_EQ(log[3].position, y);
  EXPECT_EQ(fake::tags_of(file), c.tags_after);
}

INSTANTIATE_TEST_SUITE_P(
    Swap, SwapTable,
    ::testing::Values(SwapCase{"Distinct", 1, 4, {0, 4, 2, 3, 1, 5}},
                      SwapCase{"Same", 3, 3, {0, 1, 2, 3, 4, 5}}),
    support::RowName());

// --- timing ---

// Each counter reading returns the counter, then advances it by step, so a
// successful transfer spans exactly one step. Starts chosen so that the
// low half crosses 2^31 and the whole count crosses 2^32 during the sort;
// the last is about four days of a nanosecond counter.
class TimingTable : public BlockSortTest,
                    public ::testing::WithParamInterface<std::int64_t> {};

TEST_P(TimingTable, TicksAreTheCounterDifferences) {
  constexpr std::int64_t kStep = 7;
  fake::set_counter(GetParam(), kStep);
  platform::Handle file = fake::file_with_keys({3, 1, 2});

  sort(file, 0, 2);

  const WorkerSlot& slot = worker_slots[kWorker];
  EXPECT_EQ(slot.reads, 15);
  EXPECT_EQ(slot.writes, 10);
  EXPECT_EQ(slot.read_ticks, 15.0 * kStep);
  EXPECT_EQ(slot.write_ticks, 10.0 * kStep);
}

INSTANTIATE_TEST_SUITE_P(Timing, TimingTable,
                         ::testing::Values(std::int64_t{0},
                                           std::int64_t{0x7FFFFFF0},
                                           std::int64_t{0xFFFFFFF0},
                                           std::int64_t{0x00012345FFFFFFF0}));

TEST_F(BlockSortTest, CounterReadingSplitsIntoHalves) {
  EXPECT_EQ(tick_value({0xFFFFFFFFu, 0}), 4294967295.0);
  EXPECT_EQ(tick_value({5u, 2}), 2.0 * 4294967296.0 + 5.0);
  EXPECT_EQ(tick_value({0u, -1}), -4294967296.0);
}

// --- primitives ---

TEST_F(BlockSortTest, PrimitivesReportAndCountInTheirWorkersSlot) {
  // Neither the first worker nor the last, where there are more than two.
  constexpr int kOther = kWorkerCount / 2;
  platform::Handle file = fake::file_with_keys({21, 22});

  EXPECT_EQ(read_block(file, 1, a_.data(), kOther), 1);
  EXPECT_EQ(block_key(a_.data()), 22);
  EXPECT_EQ(write_block(file, 0, a_.data(), kOther), 1);
  EXPECT_EQ(fake::keys_of(file), (std::vector<std::int32_t>{22, 22}));
  // Past the end of the file a read cannot fill the block.
  EXPECT_EQ(read_block(file, 2, a_.data(), kOther), 0);
  fake::fail(Operation::kSeek, 1, EIO, false);
  EXPECT_EQ(write_block(file, 1, a_.data(), kOther), 0);

  EXPECT_EQ(worker_slots[kOther].reads, 1);
  EXPECT_EQ(worker_slots[kOther].writes, 1);
  EXPECT_EQ(worker_slots[kOther].failures, 2);
  EXPECT_EQ(fake::console_output(),
            "ReadFile failed: The file ended before the whole block was "
            "read\n\n"
            "SetFilePointer failed: Input/output error\n\n");
  for (int w = 0; w < kWorkerCount; ++w) {
    if (w == kOther) continue;
    EXPECT_EQ(worker_slots[w].reads + worker_slots[w].writes +
                  worker_slots[w].failures,
              0)
        << "worker " << w;
  }
}

// --- failures during the sort ---

// Three equal keys, with A and B holding the same key beforehand: whatever
// a failed read leaves in a buffer compares equal, so the sort takes the
// same path as without failures: 21 transfers in this order (R read, W
// write): R R W W, R, R R, R R W W, then for the upper pair R R W W, R, R,
// R R W W.
constexpr int kAttemptedReads = 13;
constexpr int kAttemptedWrites = 8;

struct FailureCase {
  const char* name;
  Operation operation;
  int nth;
  bool persistent;
  std::uint32_t error;
  const char* line;
  int failures;
  int reads;        // counted
  int writes;
  int read_calls;   // attempted, failed ones included
  int write_calls;
};

// Names the case in test listings instead of dumping its bytes.
void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureTable : public BlockSortTest,
                     public ::testing::WithParamInterface<FailureCase> {};

TEST_P(FailureTable, ReportedUncountedUntimedAndSurvived) {
  const FailureCase& c = GetParam();
  constexpr std::int64_t kStep = 5;
  fake::set_counter(1000, kStep);
  a_[0] = b_[0] = 7;
  platform::Handle file = fake::file_with_keys({7, 7, 7});
  fake::fail(c.operation, c.nth, c.error, c.persistent);

  EXPECT_EQ(sort(file, 0, 2), 1);

  const WorkerSlot& slot = worker_slots[kWorker];
  EXPECT_EQ(fake::console_output(), support::repeated(c.line, c.failures));
  EXPECT_EQ(slot.failures, c.failures);
  EXPECT_EQ(slot.reads, c.reads);
  EXPECT_EQ(slot.writes, c.writes);
  // A failed transfer reads the counter once and adds nothing.
  EXPECT_EQ(slot.read_ticks, static_cast<double>(c.reads * kStep));
  EXPECT_EQ(slot.write_ticks, static_cast<double>(c.writes * kStep));
  // The sort went on to the end: every transfer was attempted.
  EXPECT_EQ(fake::calls(Operation::kRead), c.read_calls);
  EXPECT_EQ(fake::calls(Operation::kWrite), c.write_calls);
  EXPECT_EQ(fake::calls(Operation::kSeek), kAttemptedReads + kAttemptedWrites);
  const std::vector<fake::Transfer> log = fake::transfers();
  EXPECT_EQ(log.size(), static_cast<std::size_t>(c.reads + c.writes));
  if (c.writes == kAttemptedWrites) {
    // The last transfer of the sort, the final write of block 1.
    ASSERT_FALSE(log.empty());
    EXPECT_TRUE(log.back().write);
    EXPECT_EQ(log.back().position, static_cast<std::uint64_t>(kBlockSize));
  }
}

constexpr Operation kSeek = Operation::kSeek;
constexpr Operation kRead = Operation::kRead;
constexpr Operation kWrite = Operation::kWrite;

INSTANTIATE_TEST_SUITE_P(
    Failures, FailureTable,
    ::testing::Values(
        FailureCase{"FirstReadOnce", kRead, 1, false, EIO,
                    "ReadFile failed: Input/output error\n\n", 1, 12, 8, 13,
                    8},
        FailureCase{"ReadsFromTheFifth", kRead, 5, true, EIO,
                    "ReadFile failed: Input/output error\n\n", 9, 4, 8, 13, 8},
        FailureCase{"ThirdWriteOnce", kWrite, 3, false, ENOSPC,
                    "WriteFile failed: No space left on device\n\n", 1, 13, 7,
                    13, 8},
        FailureCase{"EveryWrite", kWrite, 1, true, EIO,
                    "WriteFile failed: Input/output error\n\n", 8, 13, 0, 13,
                    8},
        // The first seek belongs to a read, the third to a write; a failed
        // seek skips its transfer.
        FailureCase{"FirstSeekOnce", kSeek, 1, false, EIO,
                    "SetFilePointer failed: Input/output error\n\n", 1, 12, 8,
                    12, 8},
        FailureCase{"ThirdSeekOnce", kSeek, 3, false, EIO,
                    "SetFilePointer failed: Input/output error\n\n", 1, 13, 7,
                    13, 7},
        FailureCase{"EverySeek", kSeek, 1, true, EINVAL,
                    "SetFilePointer failed: Invalid argument\n\n", 21, 0, 0, 0,
                    0},
        // A code the system has no text for.
        FailureCase{"ReadWithoutText", kRead, 2, false, 0x1FFFFFFFu,
                    "ReadFile failed: <unknown error>\n", 1, 12, 8, 13, 8}),
    support::RowName());

}  // namespace
