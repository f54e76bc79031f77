// The platform's services that need no disk: events, threads and waits,
// memory, GUID text, error texts and clocks.
#include <time.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "platform/platform.h"
#include "support/failing_calls.h"
#include "support/tables.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds to wait for something that should happen at once.
constexpr std::uint32_t kPatience = 10000;

void sleep_ms(int milliseconds) {
  std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

// Thread entries take only an int, so what they share lives here.
platform::Handle gate = nullptr;
std::atomic<int> arrived{0};
std::atomic<int> passed{0};

int wait_at_gate(int) {
  arrived.fetch_add(1);
  if (platform::WaitForSingleObject(gate, platform::INFINITE) !=
      platform::WAIT_OBJECT_0) {
    return 1;
  }
  passed.fetch_add(1);
  return 0;
}

class PlatformEvents : public ::testing::Test {
 protected:
  void SetUp() override {
    gate = platform::CreateEventA();
    ASSERT_NE(gate, nullptr);
    arrived = 0;
    passed = 0;
  }
  void TearDown() override {
    if (gate != nullptr) {
      EXPECT_EQ(platform::CloseHandle(gate), 1);
    }
    gate = nullptr;
  }
};

// Waits for the thread to end, then closes its handle.
void finish(platform::Handle thread) {
  EXPECT_EQ(platform::WaitForSingleObject(thread, kPatience),
            platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::CloseHandle(thread), 1);
}

// Events for every entry the handle table has free.
std::vector<platform::Handle> take_every_free_entry() {
  std::vector<platform::Handle> events;
  while (platform::Handle event = platform::CreateEventA()) {
    events.push_back(event);
  }
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(EMFILE));
  return events;
}

void close_all(const std::vector<platform::Handle>& handles) {
  for (platform::Handle handle : handles) {
    EXPECT_EQ(platform::CloseHandle(handle), 1);
  }
}

TEST_F(PlatformEvents, SetEventReleasesPresentAndLaterWaitersAndStaysSet) {
  constexpr int kWaiters = 4;
  platform::Handle waiters[kWaiters];
  for (platform::Handle& waiter : waiters) {
    waiter = platform::CreateThread(wait_at_gate, 0);
    ASSERT_NE(waiter, nullptr);
  }
  while (arrived.load() < kWaiters) sleep_ms(1);
  sleep_ms(20);  // let them reach the wait itself
  EXPECT_EQ(passed.load(), 0);
  EXPECT_EQ(platform::WaitForSingleObject(waiters[0], 10),
            platform::WAIT_TIMEOUT);

  // Bounded waits from here on: a waiter left behind must fail the test,
  // not hang it.
  ASSERT_NE(platform::SetEvent(gate), 0);
  for (platform::Handle waiter : waiters) finish(waiter);
  EXPECT_EQ(passed.load(), kWaiters);

  // Manual reset: a wait does not consume the signal, now or later.
  ASSERT_EQ(platform::WaitForSingleObject(gate, 0), platform::WAIT_OBJECT_0);
  ASSERT_EQ(platform::WaitForSingleObject(gate, 0), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::WaitForSingleObject(gate, platform::INFINITE),
            platform::WAIT_OBJECT_0);
  platform::Handle late = platform::CreateThread(wait_at_gate, 0);
  ASSERT_NE(late, nullptr);
  finish(late);
  EXPECT_EQ(passed.load(), kWaiters + 1);
  // Setting it again is harmless.
  EXPECT_NE(platform::SetEvent(gate), 0);
  EXPECT_EQ(platform::WaitForSingleObject(gate, 0), platform::WAIT_OBJECT_0);
}

TEST_F(PlatformEvents, TimedWaitOnAnUnsetEventTimesOutAfterItsTime) {
  EXPECT_EQ(platform::WaitForSingleObject(gate, 0), platform::WAIT_TIMEOUT);
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(platform::WaitForSingleObject(gate, 30), platform::WAIT_TIMEOUT);
  // Only a lower bound: a wait must not end before its time.
  EXPECT_GE(Clock::now() - start, std::chrono::milliseconds(29));
  ASSERT_NE(platform::SetEvent(gate), 0);
  EXPECT_EQ(platform::WaitForSingleObject(gate, 30), platform::WAIT_OBJECT_0);
}

TEST_F(PlatformEvents, TimedWaitOnARunningThreadTimesOutUntilItEnds) {
  platform::Handle thread = platform::CreateThread(wait_at_gate, 0);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(platform::WaitForSingleObject(thread, 0), platform::WAIT_TIMEOUT);
  EXPECT_EQ(platform::WaitForSingleObject(thread, 20), platform::WAIT_TIMEOUT);
  ASSERT_NE(platform::SetEvent(gate), 0);
  EXPECT_EQ(platform::WaitForSingleObject(thread, kPatience),
            platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::WaitForSingleObject(thread, 0), platform::WAIT_OBJECT_0);
  EXPECT_EQ(platform::CloseHandle(thread), 1);
}

int do_nothing(int) { return 0; }

// A long-lived process makes far more events and threads than the handle
// table holds; closing each must give its entry back, and the closed
// handle must not work any more.
TEST(PlatformHandles, ClosedEventsAndThreadsGiveTheirEntriesBack) {
  constexpr int kCycles = 200;  // three times what the table holds
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    platform::Handle event = platform::CreateEventA();
    ASSERT_NE(event, nullptr) << "cycle " << cycle;
    platform::Handle thread = platform::CreateThread(do_nothing, 0);
    ASSERT_NE(thread, nullptr) << "cycle " << cycle;
    ASSERT_EQ(platform::WaitForSingleObject(thread, kPatience),
              platform::WAIT_OBJECT_0);
    ASSERT_EQ(platform::CloseHandle(thread), 1) << "cycle " << cycle;
    ASSERT_EQ(platform::CloseHandle(event), 1) << "cycle " << cycle;
    ASSERT_EQ(platform::WaitForSingleObject(event, 0), platform::WAIT_FAILED);
    ASSERT_EQ(platform::SetEvent(event), 0);
    ASSERT_EQ(platform::CloseHandle(event), 0);
    ASSERT_EQ(platform::CloseHandle(thread), 0);
  }
}

// A thread's handle may be closed while it runs. Its object must not become
// another before the thread has signalled its end, or that end would
// signal a stranger; once the thread has ended, the entry comes back.
TEST_F(PlatformEvents, ThreadClosedWhileRunningKeepsItsObjectUntilItEnds) {
  platform::Handle thread = platform::CreateThread(wait_at_gate, 0);
  ASSERT_NE(thread, nullptr);
  while (arrived.load() < 1) sleep_ms(1);
  ASSERT_EQ(platform::CloseHandle(thread), 1);
  const std::vector<platform::Handle> others = take_every_free_entry();

  ASSERT_NE(platform::SetEvent(gate), 0);
  while (passed.load() < 1) sleep_ms(1);
  platform::Handle freed = nullptr;
  for (int waited = 0; freed == nullptr && waited < 1000; ++waited) {
    sleep_ms(10);
    freed = platform::CreateEventA();
  }
  EXPECT_NE(freed, nullptr) << "the ended thread's entry never came back";
  for (platform::Handle other : others) {
    EXPECT_EQ(platform::WaitForSingleObject(other, 0), platform::WAIT_TIMEOUT);
  }
  close_all(others);
  if (freed != nullptr) {
    EXPECT_EQ(platform::CloseHandle(freed), 1);
  }
}

std::atomic<std::uint32_t> brief_wait_result{0};

int wait_at_gate_briefly(int) {
  arrived.fetch_add(1);
  brief_wait_result = platform::WaitForSingleObject(gate, 300);
  return 0;
}

// Likewise a wait holds what it waits on: closing the handle meanwhile must
// not let its entry pass to a new event, whose signal would end the wait.
TEST_F(PlatformEvents, WaitHoldsItsObjectWhenTheHandleIsClosed) {
  platform::Handle waiter = platform::CreateThread(wait_at_gate_briefly, 0);
  ASSERT_NE(waiter, nullptr);
  while (arrived.load() < 1) sleep_ms(1);
  sleep_ms(20);  // let it reach the wait itself
  ASSERT_EQ(platform::CloseHandle(gate), 1);
  gate = nullptr;
  const std::vector<platform::Handle> others = take_every_free_entry();
  for (platform::Handle other : others) platform::SetEvent(other);
  finish(waiter);
  // Had the close won the race to the wait, the wait fails instead.
  EXPECT_NE(brief_wait_result.load(), platform::WAIT_OBJECT_0);
  close_all(others);
}

TEST(PlatformWait, HandlesThatCannotBeWaitedOnFail) {
  platform::Handle file = platform::CreateFileA("/nonexistent-dir/x");
  ASSERT_NE(file, nullptr);
  for (const std::uint32_t timeout : {0u, 10u, platform::INFINITE}) {
    EXPECT_EQ(platform::WaitForSingleObject(nullptr, timeout),
              platform::WAIT_FAILED);
    EXPECT_EQ(platform::WaitForSingleObject(file, timeout),
              platform::WAIT_FAILED);
  }
  EXPECT_EQ(platform::SetEvent(nullptr), 0);
  EXPECT_EQ(platform::SetEvent(file), 0);
  platform::CloseHandle(file);
}

// Written by each entry without a lock: only the wait on the thread's
// handle orders these writes before the test's reads.
int entry_results[4];

int record_argument(int argument) {
  sleep_ms(10);  // end well after the test has started waiting
  entry_results[argument] = argument * 7 + 1;
  return 0;
}

TEST(PlatformThreads, EntryRunsWithItsArgumentAndEndsBeforeTheWaitReturns) {
  platform::Handle threads[4];
  for (int i = 0; i < 4; ++i) {
    entry_results[i] = 0;
    threads[i] = platform::CreateThread(record_argument, i);
    ASSERT_NE(threads[i], nullptr);
  }
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(platform::WaitForSingleObject(threads[i], platform::INFINITE),
              platform::WAIT_OBJECT_0);
    EXPECT_EQ(entry_results[i], i * 7 + 1) << "thread " << i;
    EXPECT_EQ(platform::CloseHandle(threads[i]), 1);
  }
}

TEST(PlatformMemory, BlocksAreAlignedZeroedAndWritableThroughout) {
  constexpr std::uint32_t kHugePage = 2u << 20;
  for (const std::uint32_t size :
       {1u, 4096u, 4097u, 1048576u, kHugePage, 2097153u, 3145728u}) {
    auto* block = static_cast<unsigned char*>(platform::GlobalAlloc(size));
    ASSERT_NE(block, nullptr) << size;
    const std::uintptr_t alignment = size < kHugePage ? 4096 : kHugePage;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % alignment, 0u)
        << size;
    std::size_t nonzero = 0;
    for (std::uint32_t i = 0; i < size; ++i) nonzero += block[i] != 0;
    EXPECT_EQ(nonzero, 0u) << size;
    std::memset(block, 0xA5, size);
    EXPECT_EQ(block[0], 0xA5) << size;
    EXPECT_EQ(block[size - 1], 0xA5) << size;
  }
}

// Memory and threads the system refuses: the operation fails with the
// system's own reason, and a refused thread gives its handle entry back.
struct Refusal {
  const char* name;
  support::Call call;
  int error;
  std::uint32_t memory;  // bytes asked for; 0 for a thread
};

void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

class PlatformRefusals : public ::testing::TestWithParam<Refusal> {
 protected:
  void TearDown() override { support::restore_calls(); }
};

int count_entry_runs(int) {
  passed.fetch_add(1);
  return 0;
}

TEST_P(PlatformRefusals, FailWithTheSystemsReason) {
  const Refusal& row = GetParam();
  std::vector<platform::Handle> free_entries = take_every_free_entry();
  const std::size_t free_before = free_entries.size();
  close_all(free_entries);
  passed = 0;

  support::fail_call(row.call, 1, row.error, false);
  if (row.memory != 0) {
    EXPECT_EQ(platform::GlobalAlloc(row.memory), nullptr);
  } else {
    EXPECT_EQ(platform::CreateThread(count_entry_runs, 0), nullptr);
  }
  EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(row.error));
  support::restore_calls();

  free_entries = take_every_free_entry();
  EXPECT_EQ(free_entries.size(), free_before);
  close_all(free_entries);
  EXPECT_EQ(passed.load(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Resources, PlatformRefusals,
    ::testing::Values(Refusal{"SmallBlock", support::Call::kMmap, ENOMEM, 4096},
                      Refusal{"HugePageBlock", support::Call::kMmap, ENOMEM,
                              3u << 20},
                      Refusal{"Thread", support::Call::kPthreadCreate, EAGAIN,
                              0}),
    support::RowName());

TEST(PlatformGuid, KnownGuidGivesTheStandardText) {
  const platform::GUID guid{0x01ABCDEFu, 0x0123u, 0x4567u,
                            {0x89, 0xAB, 0xCD, 0xEF, 0x00, 0x10, 0xFE, 0x0A}};
  char16_t text[39];
  ASSERT_EQ(platform::StringFromGUID2(guid, text, 39), 39);
  char narrow[39];
  ASSERT_EQ(platform::WideCharToMultiByte(text, narrow, 39), 39);
  EXPECT_STREQ(narrow, "{01ABCDEF-0123-4567-89AB-CDEF0010FE0A}");
}

TEST(PlatformGuid, TooSmallCapacityWritesNothing) {
  const platform::GUID guid{};
  char16_t text[39];
  for (char16_t& c : text) c = u'#';
  EXPECT_EQ(platform::StringFromGUID2(guid, text, 38), 0);
  EXPECT_EQ(platform::StringFromGUID2(guid, text, 0), 0);
  for (const char16_t c : text) EXPECT_EQ(c, u'#');
}

bool is_upper_hex(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

// Where getrandom is refused (a seccomp profile that blocks it, a kernel
// without it), /dev/urandom must serve instead: the GUIDs name the scratch
// files, and two equal names would share one file.
struct RandomSource {
  const char* name;
  int getrandom_error;  // 0: getrandom works
};

void PrintTo(const RandomSource& row, std::ostream* out) { *out << row.name; }

class PlatformGuidSources : public ::testing::TestWithParam<RandomSource> {
 protected:
  void TearDown() override { support::restore_calls(); }
};

TEST_P(PlatformGuidSources, FreshGuidsAreDistinctVersionFourText) {
  const int refused = GetParam().getrandom_error;
  support::count_calls();
  if (refused != 0) {
    support::fail_call(support::Call::kGetrandom, 1, refused, true);
  }
  std::set<std::string> seen;
  for (int i = 0; i < 200; ++i) {
    platform::GUID guid{};
    ASSERT_EQ(platform::CoCreateGuid(&guid), 0);
    char16_t wide[39];
    ASSERT_EQ(platform::StringFromGUID2(guid, wide, 39), 39);
    char text[39];
    ASSERT_EQ(platform::WideCharToMultiByte(wide, text, 39), 39);
    const std::string s = text;
    ASSERT_EQ(s.size(), 38u) << s;
    EXPECT_EQ(s.front(), '{') << s;
    EXPECT_EQ(s.back(), '}') << s;
    std::string digits;
    for (std::size_t at = 1; at < 37; ++at) {
      if (at == 9 || at == 14 || at == 19 || at == 24) {
        EXPECT_EQ(s[at], '-') << s;
      } else {
        EXPECT_TRUE(is_upper_hex(s[at])) << s;
        digits += s[at];
      }
    }
    ASSERT_EQ(digits.size(), 32u);
    EXPECT_EQ(digits[12], '4') << s;
    EXPECT_NE(std::string("89AB").find(digits[16]), std::string::npos) << s;
    EXPECT_TRUE(seen.insert(s).second) << "repeated " << s;
  }
  if (refused != 0) {
    EXPECT_GE(support::calls_made(support::Call::kRead), 200);
  } else {
    EXPECT_EQ(support::calls_made(support::Call::kRead), 0);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Sources, PlatformGuidSources,
    ::testing::Values(RandomSource{"Getrandom", 0},
                      RandomSource{"DevUrandomWhereGetrandomIsBlocked", EPERM},
                      RandomSource{"DevUrandomWithoutGetrandom", ENOSYS}),
    support::RowName());

// With no random source left there is no GUID, and the first source's
// reason says why.
TEST(PlatformGuid, WithoutAnyRandomSourceFailsWithGetrandomsReason) {
  for (const support::Call fallback : {support::Call::kOpen,
                                       support::Call::kRead}) {
    support::fail_call(support::Call::kGetrandom, 1, EPERM, true);
    support::fail_call(fallback, 1, fallback == support::Call::kOpen
                                        ? ENOENT : EIO, true);
    platform::GUID guid{};
    EXPECT_NE(platform::CoCreateGuid(&guid), 0);
    EXPECT_EQ(platform::GetLastError(), static_cast<std::uint32_t>(EPERM));
    support::restore_calls();
  }
}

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

struct MessageRow {
  std::uint32_t code;
  const char* text;  // nullptr: the system has none
};

void PrintTo(const MessageRow& row, std::ostream* out) { *out << row.code; }

class PlatformMessages : public ::testing::TestWithParam<MessageRow> {};

TEST_P(PlatformMessages, TextIsTheSystemsOwnWithOneLineEnd) {
  const MessageRow& row = GetParam();
  char buffer[1024] = "<unknown error>";
  const std::uint32_t length =
      platform::FormatMessageA(row.code, buffer, sizeof buffer - 1);
  if (row.text == nullptr) {
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(buffer, "<unknown error>");
    return;
  }
  const std::string expected = std::string(row.text) + "\n";
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(length, expected.size());
}

INSTANTIATE_TEST_SUITE_P(
    Codes, PlatformMessages,
    ::testing::Values(
        MessageRow{EIO, "Input/output error"},
        MessageRow{ENOSPC, "No space left on device"},
        MessageRow{EROFS, "Read-only file system"},
        MessageRow{EACCES, "Permission denied"},
        MessageRow{platform::kErrorDirectIoUnsupported,
                   "The file system does not support unbuffered (direct) I/O"},
        // The last code Linux has, and a gap in its list.
        MessageRow{EHWPOISON, "Memory page has hardware error"},
        MessageRow{41u, nullptr},
        MessageRow{0x1FFFFFFFu, nullptr}, MessageRow{0x80000005u, nullptr},
        MessageRow{4095u, nullptr}));

TEST(PlatformMessageText, OwnCodesHaveTextEndingInOneLineEnd) {
  for (const std::uint32_t code :
       {platform::kErrorShortRead, platform::kErrorShortWrite}) {
    char buffer[1024] = "";
    const std::uint32_t length =
        platform::FormatMessageA(code, buffer, sizeof buffer - 1);
    ASSERT_GT(length, 1u) << code;
    EXPECT_EQ(std::strlen(buffer), length) << code;
    EXPECT_EQ(buffer[length - 1], '\n') << code;
    EXPECT_NE(buffer[length - 2], '\n') << code;
    EXPECT_NE(buffer[length - 2], '\r') << code;
  }
}

TEST(PlatformMessageText, RoomForTheTextExactlyIsEnoughAndLessIsNot) {
  const std::string expected = "Input/output error\n";
  const auto size = static_cast<std::uint32_t>(expected.size());
  char buffer[64];
  std::memset(buffer, '#', sizeof buffer);
  EXPECT_EQ(platform::FormatMessageA(EIO, buffer, size - 1), 0u);
  EXPECT_EQ(buffer[0], '#');
  EXPECT_EQ(platform::FormatMessageA(EIO, buffer, size), size);
  EXPECT_EQ(buffer, expected);
  EXPECT_EQ(buffer[size + 1], '#');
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
  sleep_ms(20);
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
  sleep_ms(50);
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
