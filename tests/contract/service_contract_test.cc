// The contract of the platform's services that need no disk: events,
// threads, waits and the handle table, memory, GUIDs and their text and the
// system's error texts. One source run against each platform: the POSIX
// one, the Win32 one (under Wine) and the in-memory fake; what differs,
// the codes and their texts, comes from contract/differences.h. (The
// clocks' contract, clock_contract_test.cc, is the real platforms'.)
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "contract/differences.h"
#include "contract/fresh_guids.h"
#include "platform/platform.h"
#include "support/handle_table.h"
#include "support/tables.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds to wait for something that should happen at once.
constexpr std::uint32_t kPatience = 10000;

// How much longer than its time a timed wait may take: far more than a
// busy machine keeps a thread from running, far less than a wait of tens
// of milliseconds that lasts a thousand times as long.
constexpr auto kLateness = std::chrono::seconds(10);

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

std::vector<platform::Handle> take_every_free_entry() {
  return support::take_every_free_entry(contract::kNoHandleLeft);
}

using support::close_all;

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

// A wait of milliseconds on what is not signalled: it times out never
// before its time (a millisecond spared for the clocks' rounding), and
// soon after it.
void expect_timeout_after(platform::Handle handle, std::uint32_t milliseconds) {
  const Clock::time_point start = Clock::now();
  EXPECT_EQ(platform::WaitForSingleObject(handle, milliseconds),
            platform::WAIT_TIMEOUT);
  const Clock::duration waited = Clock::now() - start;
  EXPECT_GE(waited, std::chrono::milliseconds(milliseconds - 1));
  EXPECT_LT(waited, std::chrono::milliseconds(milliseconds) + kLateness);
}

TEST_F(PlatformEvents, TimedWaitOnAnUnsetEventTimesOutAfterItsTime) {
  EXPECT_EQ(platform::WaitForSingleObject(gate, 0), platform::WAIT_TIMEOUT);
  expect_timeout_after(gate, 30);
  ASSERT_NE(platform::SetEvent(gate), 0);
  EXPECT_EQ(platform::WaitForSingleObject(gate, 30), platform::WAIT_OBJECT_0);
}

TEST_F(PlatformEvents, TimedWaitOnARunningThreadTimesOutUntilItEnds) {
  platform::Handle thread = platform::CreateThread(wait_at_gate, 0);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(platform::WaitForSingleObject(thread, 0), platform::WAIT_TIMEOUT);
  expect_timeout_after(thread, 20);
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

// Only an event can be set: a thread's handle is signalled by the thread's
// end alone, and a wait on it must not return before.
TEST_F(PlatformEvents, SetEventOnAThreadFailsAndLeavesItRunning) {
  platform::Handle thread = platform::CreateThread(wait_at_gate, 0);
  ASSERT_NE(thread, nullptr);
  EXPECT_EQ(platform::SetEvent(thread), 0);
  EXPECT_EQ(platform::GetLastError(), contract::kBadHandle);
  EXPECT_EQ(platform::WaitForSingleObject(thread, 0), platform::WAIT_TIMEOUT);
  ASSERT_EQ(platform::SetEvent(gate), 1);
  finish(thread);
  EXPECT_EQ(passed.load(), 1);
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
    const std::uintptr_t alignment =
        size < kHugePage ? 4096 : contract::kLargeBlockAlignment;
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

TEST(PlatformGuid, FreshGuidsAreDistinctVersionFourText) {
  contract::expect_fresh_guids(200);
}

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

class PlatformMessages
    : public ::testing::TestWithParam<contract::MessageRow> {};

TEST_P(PlatformMessages, TextIsTheSystemsOwnWithItsLineEnd) {
  const contract::MessageRow& row = GetParam();
  char buffer[1024] = "<unknown error>";
  const std::uint32_t length =
      platform::FormatMessageA(row.code, buffer, sizeof buffer - 1);
  if (row.text == nullptr) {
    EXPECT_EQ(length, 0u);
    EXPECT_STREQ(buffer, "<unknown error>");
    return;
  }
  EXPECT_STREQ(buffer, row.text);
  EXPECT_EQ(length, std::strlen(row.text));
}

INSTANTIATE_TEST_SUITE_P(Codes, PlatformMessages,
                         ::testing::ValuesIn(contract::messages()),
                         support::RowName());

// Room for exactly the text is enough; with less, the buffer stays as it
// was.
TEST(PlatformMessageText, RoomForTheTextExactlyIsEnoughAndLessIsNot) {
  for (const contract::MessageRow& row : contract::messages()) {
    if (row.text == nullptr) continue;
    const auto size = static_cast<std::uint32_t>(std::strlen(row.text));
    char buffer[256];
    ASSERT_LT(size + 2, sizeof buffer) << row.name;
    std::memset(buffer, '#', sizeof buffer);
    EXPECT_EQ(platform::FormatMessageA(row.code, buffer, size - 1), 0u)
        << row.name;
    EXPECT_EQ(buffer[0], '#') << row.name;
    EXPECT_EQ(platform::FormatMessageA(row.code, buffer, size), size)
        << row.name;
    EXPECT_STREQ(buffer, row.text);
    EXPECT_EQ(buffer[size + 1], '#') << row.name;
  }
}

}  // namespace
