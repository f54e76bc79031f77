#include "contract/differences.h"

#include "support/system_call_faults.h"

namespace contract {

const std::uint32_t kBadHandle = ERROR_INVALID_HANDLE;
const std::uint32_t kNegativePosition = ERROR_NEGATIVE_SEEK;
const std::uint32_t kNoHandleLeft = ERROR_TOO_MANY_OPEN_FILES;
const std::uint32_t kLargeBlockAlignment = 4096;

// The system's texts are Wine's, which the Windows tests run under;
// Windows' own say the same at greater length.
std::vector<Refusal> refusals() {
  return {{"WriteProtected", ERROR_WRITE_PROTECT, "Write protected.\r\n"},
          {"AccessDenied", ERROR_ACCESS_DENIED, "Access denied.\r\n"},
          {"DiskFull", ERROR_DISK_FULL, "Disk full.\r\n"}};
}

std::vector<MessageRow> messages() {
  return {
      {"DiskFull", ERROR_DISK_FULL, "Disk full.\r\n"},
      {"SharingViolation", ERROR_SHARING_VIOLATION, "Sharing violation.\r\n"},
      // A text with an insert: no argument is given, so it stays as it is.
      {"WithInsert", ERROR_BAD_EXE_FORMAT, "Bad EXE format for %1.\r\n"},
      {"OwnShortRead", platform::kErrorShortRead,
       "The file ended before the whole block was read\r\n"},
      {"OwnShortWrite", platform::kErrorShortWrite,
       "The system stored only part of the block\r\n"},
      {"OwnDirectIo", platform::kErrorDirectIoUnsupported,
       "The file system does not support unbuffered (direct) I/O\r\n"},
      {"UnusedApplicationCode", 0x20000000u, nullptr},
      {"NoSuchCode", 999999u, nullptr},
  };
}

void refuse_next_create(std::uint32_t error) {
  support::fail_call(&platform::SystemCalls::CreateFileA, 1, error);
}

void forget_refusals() { support::restore_calls(); }

}  // namespace contract
