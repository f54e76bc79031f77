// What differs per platform in the contracts that every platform keeps
// (file_contract_test.cc, service_contract_test.cc): how a file creation is
// made to refuse, the platform's own error codes and texts, and where it
// puts large blocks. Each contract is linked with one platform and its
// side: the fake with fake.cc, the POSIX platform with posix.cc (both with
// errno_codes.cc), the Win32 platform with win32.cc.
#ifndef QUILLAVERDIN_TESTS_CONTRACT_DIFFERENCES_H
#define QUILLAVERDIN_TESTS_CONTRACT_DIFFERENCES_H

#include <cstdint>
#include <ostream>
#include <vector>

namespace contract {

// The code for a handle that is not an open file.
extern const std::uint32_t kBadHandle;
// The code for a negative file position.
extern const std::uint32_t kNegativePosition;
// The code for a handle table with no free entry.
extern const std::uint32_t kNoHandleLeft;
// Where GlobalAlloc starts a block of 2 MiB or more: on a 2 MiB boundary on
// POSIX, for huge pages; on a page on Windows.
extern const std::uint32_t kLargeBlockAlignment;

struct Refusal {
  const char* name;
  std::uint32_t cause;
  const char* text;  // the platform's text for cause, its line end included
};

// Names the row in test output instead of dumping its bytes.
inline void PrintTo(const Refusal& row, std::ostream* out) { *out << row.name; }

// Causes a creation may be refused with, each with its text.
std::vector<Refusal> refusals();

struct MessageRow {
  const char* name;
  std::uint32_t code;
  const char* text;  // its line end included; nullptr: the system has none
};

inline void PrintTo(const MessageRow& row, std::ostream* out) {
  *out << row.name;
}

// Codes and the texts FormatMessageA gives for them: the system's own, the
// platform's own, and codes without a text.
std::vector<MessageRow> messages();
// Those rows the platforms whose codes are errno values share
// (errno_codes.cc): the C library's texts, the own text for direct I/O, and
// a negative code without a text.
std::vector<MessageRow> errno_messages();

// The next CreateFileA fails with error, a code of the platform's own.
void refuse_next_create(std::uint32_t error);
// Undoes refuse_next_create, used or not.
void forget_refusals();

}  // namespace contract

#endif  // QUILLAVERDIN_TESTS_CONTRACT_DIFFERENCES_H
