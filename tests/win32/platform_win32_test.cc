// The Win32 platform's own ways beyond the contracts all platforms share
// (file_contract_test.cc, service_contract_test.cc): what it asks of the
// system when it creates a file, how it goes on after a transfer the
// system cut short, the memory it asks for and the counter past 32 bits.
// (GUIDs without COM are the service contract's, on Windows too.) Runs
// under Wine, which passes neither the uncached open nor the exclusive one
// to Linux but keeps and reports both.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <vector>

#include <winternl.h>

#include "block_sort.h"
#include "objects.h"
#include "support/system_call_faults.h"
#include "support/blocks.h"
#include "support/scratch_dir.h"
#include "support/tables.h"

namespace {

using support::error_text;

constexpr std::uint32_t kBlock = 1048576;

class Win32Files : public support::ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    if (HasFatalFailure()) return;
    buffer_ = static_cast<unsigned char*>(platform::GlobalAlloc(2 * kBlock));
    ASSERT_NE(buffer_, nullptr);
  }
  std::string path(const char* name) const { return dir_ + "/" + name; }

  unsigned char* buffer_ = nullptr;  // never freed, as the program's own
};

// A file of the given size made by the system directly, shared with every
// other open.
bool make_file(const std::string& path, DWORD size) {
  const HANDLE file =
      ::CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                    FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  const std::string bytes(size, 'u');
  DWORD written = 0;
  const BOOL ok = ::WriteFile(file, bytes.data(), size, &written, nullptr);
  ::CloseHandle(file);
  return ok && written == size;
}

// -1 when there is no such file.
long long size_on_disk(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!::GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    return -1;
  }
  return static_cast<long long>(data.nFileSizeHigh) << 32 | data.nFileSizeLow;
}

// Another open of the file by its name, asking for one kind of access and
// sharing everything itself.
struct OtherOpen {
  const char* name;
  DWORD access;
};

void PrintTo(const OtherOpen& row, std::ostream* out) { *out << row.name; }

class Win32Exclusive : public Win32Files,
                       public ::testing::WithParamInterface<OtherOpen> {};

// While the handle is open no other open reaches the file, to read it, to
// write it or to delete it; closing the handle deletes it.
TEST_P(Win32Exclusive, NoOtherOpenReachesTheFileAndItGoesWithItsHandle) {
  const std::string name = path("scratch");
  platform::Handle file = platform::CreateFileA(name.c_str());
  ASSERT_NE(file, nullptr);
  support::stamp_block(buffer_, 1);
  ASSERT_EQ(platform::WriteFile(file, buffer_, kBlock), 1)
      << error_text(platform::GetLastError());

  const HANDLE other = ::CreateFileA(
      name.c_str(), GetParam().access,
      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
      OPEN_EXISTING, 0, nullptr);
  const DWORD cause = ::GetLastError();
  EXPECT_EQ(other, INVALID_HANDLE_VALUE);
  EXPECT_EQ(cause, static_cast<DWORD>(ERROR_SHARING_VIOLATION))
      << error_text(cause);
  if (other != INVALID_HANDLE_VALUE) ::CloseHandle(other);

  EXPECT_EQ(platform::CloseHandle(file), 1);
  EXPECT_EQ(size_on_disk(name), -1);
  EXPECT_TRUE(support::list_dir(dir_).empty());
}

INSTANTIATE_TEST_SUITE_P(Accesses, Win32Exclusive,
                         ::testing::Values(OtherOpen{"Read", GENERIC_READ},
                                           OtherOpen{"Write", GENERIC_WRITE},
                                           OtherOpen{"Delete", DELETE}),
                         support::RowName());

// The transfers bypass the system's cache: the file is open without
// intermediate buffering, as the system itself reports.
TEST_F(Win32Files, FileIsOpenWithoutTheSystemsCache) {
  platform::Handle file = platform::CreateFileA(path("scratch").c_str());
  ASSERT_NE(file, nullptr);
  ASSERT_NE(file->system, platform::kNoSystemHandle)
      << error_text(file->open_error);
  IO_STATUS_BLOCK status{};
  ULONG mode = 0;
  EXPECT_EQ(::NtQueryInformationFile(platform::native_of(file), &status, &mode,
                                     sizeof mode, FileModeInformation),
            0);
  EXPECT_NE(mode & FILE_NO_INTERMEDIATE_BUFFERING, 0u)
      << "mode 0x" << std::hex << mode;
  EXPECT_EQ(platform::CloseHandle(file), 1);
}

struct FailedCreation {
  const char* name;
  const char* file;        // in the scratch directory
  DWORD existing_size;     // a file made there first; 0: none
  std::uint32_t cause;
};

void PrintTo(const FailedCreation& row, std::ostream* out) {
  *out << row.name;
}

class Win32FailedCreation
    : public Win32Files,
      public ::testing::WithParamInterface<FailedCreation> {};

// A failed creation keeps the system's own cause for the first write, and
// a file that is already there is left exactly as it was: never opened,
// let alone truncated, whether it is a user's file or another worker's.
TEST_P(Win32FailedCreation, CauseIsTheSystemsAndAnExistingFileStays) {
  const FailedCreation& row = GetParam();
  const std::string name = path(row.file);
  if (row.existing_size != 0) {
    ASSERT_TRUE(make_file(name, row.existing_size));
  }
  platform::Handle file = platform::CreateFileA(name.c_str());
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::GetLastError(), row.cause);
  EXPECT_EQ(platform::WriteFile(file, buffer_, kBlock), 0);
  EXPECT_EQ(platform::GetLastError(), row.cause)
      << error_text(platform::GetLastError());
  EXPECT_EQ(platform::CloseHandle(file), 1);
  if (row.existing_size != 0) {
    EXPECT_EQ(size_on_disk(name), row.existing_size);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Causes, Win32FailedCreation,
    ::testing::Values(
        FailedCreation{"NameAlreadyTaken", "taken", 5000, ERROR_FILE_EXISTS},
        FailedCreation{"NoSuchDirectory", "missing/scratch", 0,
                       ERROR_PATH_NOT_FOUND}),
    support::RowName());

// How the system moves a transfer in a test: the first call moves at most
// first_part bytes; the next fails with then_error (NO_ERROR: it moves the
// rest, or nothing when then_nothing).
struct Cut {
  DWORD first_part;
  DWORD then_error;
  bool then_nothing;
};

Cut cut{};
std::atomic<int> cut_calls{0};

template <typename Buffer, typename Call>
BOOL cut_call(Call system, HANDLE file, Buffer buffer, DWORD size,
                     LPDWORD moved) {
  const int call = cut_calls.fetch_add(1);
  if (call == 0) {
    return system(file, buffer, size < cut.first_part ? size : cut.first_part,
                  moved, nullptr);
  }
  if (cut.then_error != NO_ERROR) {
    *moved = 0;
    ::SetLastError(cut.then_error);
    return FALSE;
  }
  if (cut.then_nothing) {
    *moved = 0;
    return TRUE;
  }
  return system(file, buffer, size, moved, nullptr);
}

BOOL WINAPI cut_read(HANDLE file, LPVOID buffer, DWORD size, LPDWORD moved,
                     LPOVERLAPPED) {
  return cut_call(::ReadFile, file, buffer, size, moved);
}

BOOL WINAPI cut_write(HANDLE file, LPCVOID buffer, DWORD size, LPDWORD moved,
                      LPOVERLAPPED) {
  return cut_call(::WriteFile, file, buffer, size, moved);
}

struct CutTransfer {
  const char* name;
  bool write;
  Cut cut;
  std::uint32_t cause;  // NO_ERROR: the transfer succeeds
};

void PrintTo(const CutTransfer& row, std::ostream* out) { *out << row.name; }

class Win32CutTransfer : public Win32Files,
                         public ::testing::WithParamInterface<CutTransfer> {};

// A transfer the system moves in parts goes on until the block has moved.
// One that cannot finish fails, short or with the system's reason, and
// leaves the position where it was, so that the next transfer without
// positioning starts where this one did.
TEST_P(Win32CutTransfer, RestIsMovedOrThePositionStays) {
  const CutTransfer& row = GetParam();
  platform::Handle file = platform::CreateFileA(path("scratch").c_str());
  ASSERT_NE(file, nullptr);
  // Blocks 0 and 1, then the position at block 1.
  for (std::uint32_t index = 0; index < 2; ++index) {
    support::stamp_block(buffer_, index);
    ASSERT_EQ(platform::WriteFile(file, buffer_, kBlock), 1);
  }
  ASSERT_EQ(platform::SetFilePointer(file, kBlock), kBlock);

  cut = row.cut;
  cut_calls = 0;
  if (row.write) {
    support::replace_call(&platform::SystemCalls::WriteFile, cut_write);
    support::stamp_block(buffer_, 7);
  } else {
    support::replace_call(&platform::SystemCalls::ReadFile, cut_read);
  }
  const int result = row.write ? platform::WriteFile(file, buffer_, kBlock)
                               : platform::ReadFile(file, buffer_, kBlock);
  const std::uint32_t cause = platform::GetLastError();
  support::restore_calls();
  EXPECT_EQ(cut_calls.load(), 2);

  unsigned char* const expected = buffer_ + kBlock;
  if (row.cause == NO_ERROR) {
    EXPECT_EQ(result, 1) << error_text(cause);
    if (!row.write) {
      support::stamp_block(expected, 1);
      EXPECT_EQ(std::memcmp(buffer_, expected, kBlock), 0);
    }
    // The position is past the block: the file ends there.
    EXPECT_EQ(platform::ReadFile(file, buffer_, kBlock), 0);
    EXPECT_EQ(platform::GetLastError(), platform::kErrorShortRead);
  } else {
    EXPECT_EQ(result, 0);
    EXPECT_EQ(cause, row.cause) << error_text(cause);
    // Still at block 1: a write that failed part way has left its first
    // part there, a read nothing.
    ASSERT_EQ(platform::ReadFile(file, buffer_, kBlock), 1)
        << error_text(platform::GetLastError());
    support::stamp_block(expected, row.write ? 7 : 1);
    const std::size_t kept = row.write ? row.cut.first_part : kBlock;
    EXPECT_EQ(std::memcmp(buffer_, expected, kept), 0);
  }
  EXPECT_EQ(platform::CloseHandle(file), 1);
}

constexpr DWORD kHalf = kBlock / 2;

INSTANTIATE_TEST_SUITE_P(
    Cuts, Win32CutTransfer,
    ::testing::Values(
        CutTransfer{"ReadInTwoParts", false, {kHalf, NO_ERROR, false},
                    NO_ERROR},
        CutTransfer{"WriteInTwoParts", true, {kHalf, NO_ERROR, false},
                    NO_ERROR},
        // An unbuffered file takes whole sectors only: a rest it refuses
        // makes the transfer as short as what moved.
        CutTransfer{"ReadRestRefused", false,
                    {4096, ERROR_INVALID_PARAMETER, false},
                    platform::kErrorShortRead},
        CutTransfer{"WriteRestRefused", true,
                    {4096, ERROR_INVALID_PARAMETER, false},
                    platform::kErrorShortWrite},
        CutTransfer{"WriteRestOnAFullDisk", true,
                    {kHalf, ERROR_DISK_FULL, false}, ERROR_DISK_FULL},
        CutTransfer{"ReadEndsAfterPart", false, {kHalf, NO_ERROR, true},
                    platform::kErrorShortRead},
        CutTransfer{"WriteStopsAfterPart", true, {kHalf, NO_ERROR, true},
                    platform::kErrorShortWrite}),
    support::RowName());

// --- memory -----------------------------------------------------------------

SIZE_T asked_size = 0;

HGLOBAL WINAPI recording_alloc(UINT flags, SIZE_T size) {
  asked_size = size;
  return ::GlobalAlloc(flags, size);
}

// A block costs its size and no more than aligning it to a page needs
// (unbuffered transfers want sector-aligned buffers): a worker's buffer
// among them.
TEST(Win32Memory, BlockCostsItsSizeAndAtMostAPageMore) {
  for (const std::uint32_t size : {1u, 4096u, 2097152u, kWorkerBufferSize}) {
    asked_size = 0;
    support::replace_call(&platform::SystemCalls::GlobalAlloc,
                          recording_alloc);
    void* block = platform::GlobalAlloc(size);
    support::restore_calls();
    ASSERT_NE(block, nullptr) << size;
    EXPECT_GE(asked_size, size);
    EXPECT_LE(asked_size, SIZE_T{size} + 4095) << size;
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % 4096, 0u) << size;
  }
}

// --- the counter ----------------------------------------------------------------

LONGLONG given_value = 0;

BOOL WINAPI given_count(::LARGE_INTEGER* value) {
  value->QuadPart = given_value;
  return TRUE;
}

struct CounterRow {
  const char* name;
  LONGLONG value;
  std::uint32_t low;
  std::int32_t high;
};

void PrintTo(const CounterRow& row, std::ostream* out) { *out << row.name; }

class Win32Counter : public ::testing::TestWithParam<CounterRow> {};

// The counter and its frequency reach the disk test whole, both halves:
// Wine's counter, at 10 MHz since boot, passes 32 bits 430 s after it.
TEST_P(Win32Counter, BothHalvesReachTheDiskTest) {
  const CounterRow& row = GetParam();
  given_value = row.value;
  support::replace_call(&platform::SystemCalls::QueryPerformanceCounter,
                        given_count);
  support::replace_call(&platform::SystemCalls::QueryPerformanceFrequency,
                        given_count);
  platform::LARGE_INTEGER count{};
  platform::LARGE_INTEGER frequency{};
  const int counted = platform::QueryPerformanceCounter(&count);
  const int timed = platform::QueryPerformanceFrequency(&frequency);
  support::restore_calls();
  EXPECT_EQ(counted, 1);
  EXPECT_EQ(timed, 1);
  for (const platform::LARGE_INTEGER& got : {count, frequency}) {
    EXPECT_EQ(got.LowPart, row.low);
    EXPECT_EQ(got.HighPart, row.high);
    EXPECT_EQ(tick_value(got), static_cast<double>(row.value));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Values, Win32Counter,
    ::testing::Values(
        CounterRow{"LowHalfOnly", 0xFFFFFFFFLL, 0xFFFFFFFFu, 0},
        CounterRow{"JustPastTheLowHalf", 0x100000000LL, 0u, 1},
        // Under Wine, 100 minutes after the machine started.
        CounterRow{"HighHalfOfFourteen", 0xE9ABCDEF0LL, 0x9ABCDEF0u, 14},
        CounterRow{"Largest", 0x7FFFFFFFFFFFFFFFLL, 0xFFFFFFFFu,
                   0x7FFFFFFF}),
    support::RowName());

}  // namespace
