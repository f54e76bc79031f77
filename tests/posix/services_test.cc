// The POSIX platform's services that need no disk, beyond the contract all
// platforms share (service_contract_test.cc): calls refused with the
// system's reason, GUIDs from every random source, where large blocks lie,
// text conversion and clocks. Its error texts are the contract's rows
// (contract/errno_codes.cc, contract/posix.cc).
#include <sys/mman.h>
#include <time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "contract/fresh_guids.h"
#include "platform/platform.h"
#include "support/handle_table.h"
#include "support/system_call_faults.h"
#include "support/tables.h"

namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> passed{0};

// Memory and threads the system refuses: the operation fails with the
// system's own reason, and a refused thread gives its handle entry back.
struct Refusal {
  const char* name;
  const char* call;  // its entry in the table of system calls
  int error;
  std::uint32_t memory;  // bytes asked for; 0 for a thread
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class PlatformRefusals : public ::testing::TestWithParam<Refusal> {};

int count_entry_runs(int) {
  passed.fetch_add(1);
  return 0;
}

TEST_P(PlatformRefusals, FailWithTheSystemsReason) {
  const Refusal& row = GetParam();
  std::vector<platform::Handle> free_entries = support::take_every_free_entry(EMFILE);
  const std::size_t free_before = free_entries.size();
  support::close_all(free_entries);
  passed = 0;

  support::fail_call(row.call, 1, row.error, false);
  if (row.memory != 0) {
    EXPECT_EQ(platform::GlobalAlloc(row.memory), nullptr);
  } else {
    EXPECT_EQ(platform::CreateThread(count_entry_runs, 0), nullptr);
  }
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(row.error));
  support::restore_calls();

  free_entries = support::take_every_free_entry(EMFILE);
  EXPECT_EQ(free_entries.size(), free_before);
  support::close_all(free_entries);
  EXPECT_EQ(passed.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Resources, PlatformRefusals,
    ::testing::Values(Refusal{"SmallBlock", "mmap", ENOMEM, 4096},
                      Refusal{"HugePageBlock", "mmap", ENOMEM,
                              3u << 20},
                      Refusal{"Thread", "pthread_create", EAGAIN,
                              0}),
    support::RowName());

// Where getrandom is refused (a seccomp profile that blocks it, a kernel
// without it), /dev/urandom must serve instead, as well as getrandom does
// (contract/fresh_guids.h).
struct RandomSource {
  const char* name;
  int getrandom_error;  // 0: getrandom works
};

void PrintTo(const RandomSource& row, std::ostream* out) { *out << row.name; }

class PlatformGuidSources : public ::testing::TestWithParam<RandomSource> {};

TEST_P(PlatformGuidSources, FreshGuidsAreDistinctVersionFourText) {
  const int refused = GetParam().getrandom_error;
  support::count_calls();
  if (refused != 0) {
    support::fail_call(&platform::SystemCalls::getrandom, 1, refused, true);
  }
  contract::expect_fresh_guids(200);
  if (refused != 0) {
    EXPECT_GE(support::calls_made(&platform::SystemCalls::read), 200);
  } else {
    EXPECT_EQ(support::calls_made(&platform::SystemCalls::read), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PlatformGuidSources,
    ::testing::Values(RandomSource{"Getrandom", 0},
                      RandomSource{"DevUrandomWhereGetrandomIsBlocked", EPERM},
                      RandomSource{"DevUrandomWithoutGetrandom", ENOSYS}),
    support::RowName());

// A getrandom that gives no bytes and no error. Past a bound it fails, so
// that a platform that asks it again and again ends all the same, and the
// calls counted say so.
int empty_randoms = 0;

ssize_t getrandom_giving_nothing(void* buffer, std::size_t size,
                                 unsigned int flags) {
  static_cast<void>(buffer);
  static_cast<void>(size);
  static_cast<void>(flags);
  if (++empty_randoms > 1000) {
    errno = ENOSYS;
    return -1;
  }
  return 0;
}

class PlatformGuidFallback : public ::testing::Test {
 protected:
  void TearDown() override { support::restore_calls(); }
};

// A source that gives nothing is no source: its one call is enough to turn
// to the next, and without the next the GUID fails with a reason.
TEST_F(PlatformGuidFallback, GetrandomGivingNothingIsLeftForTheDevice) {
  for (const bool device_works : {true, false}) {
    SCOPED_TRACE(device_works ? "with /dev/urandom" : "without /dev/urandom");
    empty_randoms = 0;
    support::replace_call(&platform::SystemCalls::getrandom,
                          getrandom_giving_nothing);
    if (!device_works) {
      support::fail_call(&platform::SystemCalls::open, 1, ENOENT, true);
    }
    platform::GUID guid{};
    const int result = platform::CoCreateGuid(&guid);
    EXPECT_EQ(support::calls_made(&platform::SystemCalls::getrandom), 1);
    if (device_works) {
      EXPECT_EQ(result, 0);
      EXPECT_GE(support::calls_made(&platform::SystemCalls::read), 1);
    } else {
      EXPECT_NE(result, 0);
      EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(EIO));
    }
    support::restore_calls();
  }
}

// With no random source left there is no GUID, and the first source's
// reason says why.
TEST(PlatformGuid, WithoutAnyRandomSourceFailsWithGetrandomsReason) {
  for (const char* fallback : {"open", "read"}) {
    support::fail_call(&platform::SystemCalls::getrandom, 1, EPERM, true);
    support::fail_call(fallback, 1,
                       std::string(fallback) == "open" ? ENOENT : EIO, true);
    platform::GUID guid{};
    EXPECT_NE(platform::CoCreateGuid(&guid), 0);
    EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(EPERM));
    support::restore_calls();
  }
}

// Where a mapping lands is the system's choice: newer kernels put large
// ones on a huge-page boundary, older ones anywhere. This stand-in always
// places it one page past such a boundary.
void* map_off_huge_pages(void* address, std::size_t length, int protection,
                         int flags, int fd, off_t offset) {
  constexpr std::uintptr_t kHugePage = 2u << 20;
  constexpr std::uintptr_t kPage = 4096;
  void* wide = platform::kSystemCalls.mmap(address, length + kHugePage,
                                           protection, flags, fd, offset);
  if (wide == MAP_FAILED) return wide;
  const auto from = reinterpret_cast<std::uintptr_t>(wide);
  const std::uintptr_t start =
      (from + kHugePage - 1) / kHugePage * kHugePage + kPage;
  if (start > from) munmap(wide, start - from);
  const std::uintptr_t end = from + length + kHugePage;
  if (end > start + length) {
    munmap(reinterpret_cast<void*>(start + length), end - start - length);
  }
  return reinterpret_cast<void*>(start);
}

// The last advice asked for, passed on to the system.
struct Advice {
  void* address;
  std::size_t length;
  int advice;
};
Advice last_advice{};

int record_advice(void* address, std::size_t length, int advice) {
  last_advice = {address, length, advice};
  return platform::kSystemCalls.madvise(address, length, advice);
}

// A large block starts on a 2 MiB boundary wherever the system maps it, and
// asks for huge pages (which a system set to give them only on request
// would not use otherwise), so that a transfer from it is one memory
// segment to the disk.
TEST(PlatformMemory, LargeBlocksLieOnHugePagesWhereverTheSystemMapsThem) {
  constexpr std::uint32_t kHugePage = 2u << 20;
  support::replace_call(&platform::SystemCalls::mmap, map_off_huge_pages);
  support::replace_call(&platform::SystemCalls::madvise, record_advice);
  for (const std::uint32_t size : {kHugePage, kHugePage + 1, 3 * kHugePage}) {
    last_advice = {};
    auto* block = static_cast<unsigned char*>(platform::GlobalAlloc(size));
    ASSERT_NE(block, nullptr) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % kHugePage, 0u)
        << size;
    EXPECT_EQ(last_advice.address, block) << size;
    EXPECT_GE(last_advice.length, size) << size;
    EXPECT_EQ(last_advice.advice, MADV_HUGEPAGE) << size;
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[size - 1], 0xA5) << size;
  }
}

// Every mapping asked for, of which those up to 64 MiB are passed on to
// the system and larger ones refused, so that no test maps gigabytes.
std::vector<std::size_t> mapped_lengths;

void* map_only_small(void* address, std::size_t length, int protection,
                     int flags, int fd, off_t offset) {
  mapped_lengths.push_back(length);
  if (length > (std::size_t{64} << 20)) {
    errno = ENOMEM;
    return MAP_FAILED;
  }
  return platform::kSystemCalls.mmap(address, length, protection, flags, fd,
                                     offset);
}

class PlatformLargeMemory : public ::testing::TestWithParam<std::uint32_t> {
 protected:
  void TearDown() override { support::restore_calls(); }
};

// Blocks of nearly 4 GiB: at least size bytes, or nothing. On a 32-bit
// target the size rounded up to huge pages, and the huge page more asked
// for to align it, pass what size_t holds; a block made from the wrapped
// length would be a few MiB long. Every target asks the system for at
// least size bytes, or for nothing at all.
TEST_P(PlatformLargeMemory, BlockTooLargeForTheAddressSpaceIsRefused) {
  const std::uint32_t size = GetParam();
  mapped_lengths.clear();
  support::replace_call(&platform::SystemCalls::mmap, map_only_small);
  EXPECT_EQ(platform::GlobalAlloc(size), nullptr);
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(ENOMEM));
  for (const std::size_t length : mapped_lengths) EXPECT_GE(length, size);
}

INSTANTIATE_TEST_SUITE_P(Sizes, PlatformLargeMemory,
                         ::testing::Values(0xFFF00001u, 0xFFE00000u,
                                           0xFFFFFFFFu));

TEST(PlatformText, WideToNarrowKeepsAsciiAndMarksTheRest) {
  char out[8];
  EXPECT_EQ(platform::WideCharToMultiByte(u"A{9}-z", out, 7), 7);
  EXPECT_STREQ(out, "A{9}-z");
  EXPECT_EQ(platform::WideCharToMultiByte(u"\u00e9\u20acx\u007f", out, 5), 5);
  EXPECT_STREQ(out, "??x\x7f");
  EXPECT_EQ(platform::WideCharToMultiByte(u"", out, 1), 1);
  EXPECT_STREQ(out, "");
  std::memset(out, '#', sizeof out);
  EXPECT_EQ(platform::WideCharToMultiByte(u"abcdef", out, 6), 0);
  EXPECT_EQ(out[0], '#');
}

std::int64_t counter_now() {
  platform::LARGE_INTEGER count{};
  EXPECT_NE(platform::QueryPerformanceCounter(&count), 0);
  return static_cast<std::int64_t>(
      (static_cast<std::uint64_t>(static_cast<std::uint32_t>(count.HighPart))
       << 32) |
      count.LowPart);
}

TEST(PlatformClocks, CounterRunsAtOneGigahertzAndNeverGoesBack) {
  platform::LARGE_INTEGER frequency{};
  ASSERT_NE(platform::QueryPerformanceFrequency(&frequency), 0);
  EXPECT_EQ(frequency.LowPart, 1000000000u);
  EXPECT_EQ(frequency.HighPart, 0);

  std::int64_t previous = counter_now();
  for (int i = 0; i < 100000; ++i) {
    const std::int64_t now = counter_now();
    ASSERT_GE(now, previous) << "read " << i;
    previous = now;
  }

  // Nanoseconds of the same clock the standard library's steady clock
  // reads: the counter's span brackets the inner span and lies within the
  // outer one.
  const auto outer_start = Clock::now();
  const std::int64_t start = counter_now();
  const auto inner_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const auto inner_end = Clock::now();
  const std::int64_t end = counter_now();
  const auto outer_end = Clock::now();
  const auto span = std::chrono::nanoseconds(end - start);
  EXPECT_GE(span, inner_end - inner_start);
  EXPECT_LE(span, outer_end - outer_start);
}

TEST(PlatformClocks, TickCountAdvancesInMilliseconds) {
  // Bracketed by the steady clock as above; truncation to whole
  // milliseconds costs at most one at either end.
  const auto outer_start = Clock::now();
  const std::uint32_t start = platform::GetTickCount();
  const auto inner_start = Clock::now();
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  const auto inner_end = Clock::now();
  const std::uint32_t end = platform::GetTickCount();
  const auto outer_end = Clock::now();
  using Milliseconds = std::chrono::duration<double, std::milli>;
  const double elapsed = end - start;
  EXPECT_GE(elapsed, Milliseconds(inner_end - inner_start).count() - 1);
  EXPECT_LE(elapsed, Milliseconds(outer_end - outer_start).count() + 1);
}

TEST(PlatformClocks, LocalTimeFollowsTheTimeZone) {
  // Five and a half hours east of UTC: a clock read in UTC, or with the
  // half hour lost, differs from the local time in hour or minute.
  const char* saved = std::getenv("TZ");
  const std::string saved_tz = saved == nullptr ? "" : saved;
  setenv("TZ", "QVT-05:30", 1);
  tzset();
  bool compared = false;
  for (int attempt = 0; attempt < 5 && !compared; ++attempt) {
    const time_t before = time(nullptr);
    platform::SYSTEMTIME now{};
    platform::GetLocalTime(&now);
    if (time(nullptr) != before) continue;  // a second boundary passed
    tm local{};
    localtime_r(&before, &local);
    EXPECT_EQ(now.wHour, local.tm_hour);
    EXPECT_EQ(now.wMinute, local.tm_min);
    EXPECT_EQ(now.wSecond, local.tm_sec);
    compared = true;
  }
  if (saved == nullptr) {
    unsetenv("TZ");
  } else {
    setenv("TZ", saved_tz.c_str(), 1);
  }
  tzset();
  EXPECT_TRUE(compared);
}

}  // namespace
