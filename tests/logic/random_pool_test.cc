// The shared generator: its known first values, the bulk draw that must be
// the same sequence as single draws, and indivisible draws across threads.
#include "random_pool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>
#include <vector>

#include "fake/fake_platform.h"
#include "fake/fresh_run.h"
#include "disk_test.h"

namespace {

class RandomPoolTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start_fresh_run();
  }
};

TEST_F(RandomPoolTest, FirstDrawFromTheInitialState) {
  EXPECT_EQ(draw_random(), 41);
  EXPECT_EQ(random_state.load(), 1u * 214013u + 2531011u);
}

TEST_F(RandomPoolTest, FirstPoolBytes) {
  unsigned char pool[4] = {};
  draw_random_bytes(pool, 4);
  EXPECT_EQ(pool[0], 0x29);
  EXPECT_EQ(pool[1], 0x23);
  EXPECT_EQ(pool[2], 0xBE);
  EXPECT_EQ(pool[3], 0x84);
}

// A bulk draw jumps the state by count steps at once; it must give the very
// bytes, and leave the very state, that count single draws would.
class BulkTable : public RandomPoolTest,
                  public ::testing::WithParamInterface<std::uint32_t> {};

TEST_P(BulkTable, SameAsSingleDraws) {
  const std::uint32_t count = GetParam();
  // Start off the initial state, so the jump is applied to a general one.
  random_state = 0x9E3779B9u;
  std::vector<unsigned char> bulk(count + 1, 0xAA);
  draw_random_bytes(bulk.data(), count);
  const std::uint32_t after_bulk = random_state.load();

  random_state = 0x9E3779B9u;
  std::vector<unsigned char> single(count + 1, 0xAA);
  for (std::uint32_t i = 0; i < count; ++i) {
    const int value = draw_random();
    ASSERT_GE(value, 0);
    ASSERT_LE(value, 32767);
    single[i] = static_cast<unsigned char>(value);
  }

  EXPECT_EQ(after_bulk, random_state.load());
  EXPECT_EQ(bulk, single);  // the guard byte past the end included
}

INSTANTIATE_TEST_SUITE_P(Counts, BulkTable,
                         ::testing::Values(0u, 1u, 2u, 3u, 255u, 65537u,
                                           kPoolSize));

TEST_F(RandomPoolTest, ConcurrentDrawsShareOneSequence) {
  constexpr int kThreads = kWorkerCount;
  constexpr std::uint32_t kRun = 5000;
  constexpr int kRunsPerThread = 4;
  constexpr int kSinglesPerThread = 3000;
  std::vector<std::vector<std::vector<unsigned char>>> runs(kThreads);
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    threads.emplace_back([&runs, t] {
      for (int r = 0; r < kRunsPerThread; ++r) {
        std::vector<unsigned char> run(kRun);
        draw_random_bytes(run.data(), kRun);
        runs[t].push_back(run);
        for (int s = 0; s < kSinglesPerThread / kRunsPerThread; ++s) {
          draw_random();
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // The same number of draws made alone.
  const std::uint32_t total =
      kThreads * (kRunsPerThread * kRun + kSinglesPerThread);
  const std::uint32_t shared_end = random_state.load();
  random_state = 1;
  std::vector<unsigned char> sequence(total);
  draw_random_bytes(sequence.data(), total);
  // No draw lost or doubled ...
  EXPECT_EQ(shared_end, random_state.load());
  // ... and every bulk run is one unbroken stretch of the sequence.
  for (int t = 0; t < kThreads; ++t) {
    for (const std::vector<unsigned char>& run : runs[t]) {
      EXPECT_NE(std::search(sequence.begin(), sequence.end(), run.begin(),
                            run.end()),
                sequence.end())
          << "thread " << t;
    }
  }
}

}  // namespace
