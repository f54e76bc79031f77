// The file operations' contract, one source run against every platform:
// the POSIX one on a directory of the build volume, the Win32 one likewise
// (under Wine), and the in-memory fake that the logic tests link in their
// place. What the logic tests learn over the fake holds for real files only
// as far as they all agree here. What differs, the error codes, comes from
// contract/differences.h.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "contract/differences.h"
#include "platform/platform.h"
#include "support/blocks.h"
#include "support/scratch_dir.h"
#include "support/tables.h"
#include "disk_test.h"

namespace {

using support::error_text;
using support::stamp_block;

const std::uint32_t kBlock = kBlockSize;
const std::uint32_t kBlocks = kBlockCount;
using contract::kBadHandle;
using contract::Refusal;

class FileContract : public support::ScratchDirectory {
 protected:
  void SetUp() override {
    ScratchDirectory::SetUp();
    if (HasFatalFailure()) return;
    // Two blocks to transfer, one to compare; allocated by the platform,
    // which makes them fit for uncached transfers.
    buffer_ = static_cast<unsigned char*>(platform::GlobalAlloc(3 * kBlock));
    ASSERT_NE(buffer_, nullptr);
  }
  void TearDown() override {
    contract::forget_refusals();
    ScratchDirectory::TearDown();
  }

  platform::Handle create() {
    return platform::CreateFileA((dir_ + "/scratch").c_str());
  }

  // Reads one block at the current position and checks it is block index.
  void expect_block(platform::Handle file, std::uint32_t index) {
    unsigned char* const expected = buffer_ + 2 * kBlock;
    stamp_block(expected, index);
    ASSERT_EQ(platform::ReadFile(file, buffer_, kBlock), 1)
        << "block " << index << ": " << error_text(platform::GetLastError());
    EXPECT_EQ(std::memcmp(buffer_, expected, kBlock), 0) << "block " << index;
  }

  unsigned char* buffer_ = nullptr;  // never freed, as the program's own
};

TEST_F(FileContract, BlocksLandWhereThePositionSays) {
  platform::Handle file = create();
  ASSERT_NE(file, nullptr);
  // The fill writes block after block without positioning.
  for (std::uint32_t index = 0; index < kBlocks; ++index) {
    stamp_block(buffer_, index);
    ASSERT_EQ(platform::WriteFile(file, buffer_, kBlock), 1)
        << "block " << index << ": " << error_text(platform::GetLastError());
  }
  // Read back in an order far from the written one.
  for (std::uint32_t step = 0; step < kBlocks; ++step) {
    const std::uint32_t index = step * 97 % kBlocks;
    const auto at = static_cast<std::int32_t>(index * kBlock);
    ASSERT_EQ(platform::SetFilePointer(file, at), index * kBlock);
    ASSERT_NO_FATAL_FAILURE(expect_block(file, index));
  }
  // A read advances the position: the next read without positioning gets
  // the next block.
  ASSERT_EQ(platform::SetFilePointer(file, 3 * kBlock), 3 * kBlock);
  ASSERT_NO_FATAL_FAILURE(expect_block(file, 3));
  ASSERT_NO_FATAL_FAILURE(expect_block(file, 4));
  // The file ends after the last block, and a read there says so.
  const auto end = static_cast<std::int32_t>(kBlocks * kBlock);
  ASSERT_EQ(platform::SetFilePointer(file, end), kBlocks * kBlock);
  EXPECT_EQ(platform::ReadFile(file, buffer_, kBlock), 0);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorShortRead);
  EXPECT_EQ(platform::CloseHandle(file), 1);
}

// A transfer that fails has not happened as far as the position goes.
TEST_F(FileContract, FailedTransfersLeaveThePositionWhereItWas) {
  platform::Handle file = create();
  ASSERT_NE(file, nullptr);
  for (std::uint32_t index = 0; index < 2; ++index) {
    stamp_block(buffer_, index);
    ASSERT_EQ(platform::WriteFile(file, buffer_, kBlock), 1);
  }
  ASSERT_EQ(platform::SetFilePointer(file, kBlock), kBlock);
  // One block is there of the two asked for.
  EXPECT_EQ(platform::ReadFile(file, buffer_, 2 * kBlock), 0);
  EXPECT_EQ(platform::GetLastError(), platform::kErrorShortRead);
  ASSERT_NO_FATAL_FAILURE(expect_block(file, 1));
  // A negative position is refused, and the position stays.
  ASSERT_EQ(platform::SetFilePointer(file, 0), 0u);
  EXPECT_EQ(platform::SetFilePointer(file, -static_cast<std::int32_t>(kBlock)),
            platform::INVALID_SET_FILE_POINTER);
  EXPECT_EQ(platform::GetLastError(), contract::kNegativePosition);
  ASSERT_NO_FATAL_FAILURE(expect_block(file, 0));
  EXPECT_EQ(platform::CloseHandle(file), 1);
}

// The handle table is finite: closing must give the entry back, and a
// reused entry must carry nothing of the file before it.
TEST_F(FileContract, ClosedHandlesAreReusedWithoutTrace) {
  constexpr int kCycles = 100;  // more than the handle table holds
  stamp_block(buffer_, 5);
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    platform::Handle file = create();
    ASSERT_NE(file, nullptr) << "cycle " << cycle;
    // A fresh file: empty, so a read at 0 finds its end.
    ASSERT_EQ(platform::ReadFile(file, buffer_ + kBlock, 4096), 0)
        << "cycle " << cycle;
    ASSERT_EQ(platform::GetLastError(), platform::kErrorShortRead);
    ASSERT_EQ(platform::WriteFile(file, buffer_, 4096), 1)
        << "cycle " << cycle << ": " << error_text(platform::GetLastError());
    // Positioned at 0 as well: the write went to its start.
    ASSERT_EQ(platform::SetFilePointer(file, 0), 0u) << "cycle " << cycle;
    ASSERT_EQ(platform::ReadFile(file, buffer_ + kBlock, 4096), 1)
        << "cycle " << cycle << ": " << error_text(platform::GetLastError());
    ASSERT_EQ(std::memcmp(buffer_ + kBlock, buffer_, 4096), 0)
        << "cycle " << cycle;
    ASSERT_EQ(platform::CloseHandle(file), 1) << "cycle " << cycle;
    ASSERT_EQ(platform::CloseHandle(file), 0) << "cycle " << cycle;
    ASSERT_EQ(platform::GetLastError(), kBadHandle);
  }
}

TEST_F(FileContract, HandlesThatAreNotOpenFilesFailWithBadDescriptor) {
  platform::Handle event = platform::CreateEventA();
  ASSERT_NE(event, nullptr);
  for (platform::Handle handle : {platform::Handle{nullptr}, event}) {
    EXPECT_EQ(platform::ReadFile(handle, buffer_, kBlock), 0);
    EXPECT_EQ(platform::GetLastError(), kBadHandle);
    EXPECT_EQ(platform::WriteFile(handle, buffer_, kBlock), 0);
    EXPECT_EQ(platform::GetLastError(), kBadHandle);
    EXPECT_EQ(platform::SetFilePointer(handle, 0),
              platform::INVALID_SET_FILE_POINTER);
    EXPECT_EQ(platform::GetLastError(), kBadHandle);
  }
  EXPECT_EQ(platform::CloseHandle(nullptr), 0);
  EXPECT_EQ(platform::GetLastError(), kBadHandle);
  EXPECT_EQ(platform::CloseHandle(event), 1);
}

class RefusedCreation : public FileContract,
                        public ::testing::WithParamInterface<Refusal> {};

// The worker learns of a failed creation only at its first write, after
// other calls may have set the last error: the handle must keep the cause
// for every operation through it, and still close.
TEST_P(RefusedCreation, TheHandleKeepsTheCause) {
  const Refusal& row = GetParam();
  contract::refuse_next_create(row.cause);
  platform::Handle file = create();
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(platform::GetLastError(), row.cause);

  EXPECT_EQ(platform::WaitForSingleObject(nullptr, 0), platform::WAIT_FAILED);
  ASSERT_NE(platform::GetLastError(), row.cause);

  EXPECT_EQ(platform::WriteFile(file, buffer_, kBlock), 0);
  EXPECT_EQ(platform::GetLastError(), row.cause);
  EXPECT_EQ(error_text(row.cause), row.text);
  EXPECT_EQ(platform::ReadFile(file, buffer_, kBlock), 0);
  EXPECT_EQ(platform::GetLastError(), row.cause);
  EXPECT_EQ(platform::SetFilePointer(file, 0),
            platform::INVALID_SET_FILE_POINTER);
  EXPECT_EQ(platform::GetLastError(), row.cause);
  EXPECT_EQ(platform::CloseHandle(file), 1);
}

INSTANTIATE_TEST_SUITE_P(Causes, RefusedCreation,
                         ::testing::ValuesIn(contract::refusals()),
                         support::RowName());

}  // namespace
