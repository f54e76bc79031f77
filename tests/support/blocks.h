// Blocks for the tests of the platform's files: stamped so that a block at
// the wrong place cannot pass, and the text of a last-error code.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_BLOCKS_H
#define QUILLAVERDIN_TESTS_SUPPORT_BLOCKS_H

#include <cstdint>
#include <string>

#include "platform/platform.h"
#include "disk_test.h"
#include "error_text.h"

namespace support {

// Every byte of a block says which block it is. Written a word at a time:
// a byte loop over 512 MiB is slow under the sanitizers.
inline void stamp_block(unsigned char* block, std::uint32_t index) {
  auto* words = reinterpret_cast<std::uint64_t*>(block);
  for (int i = 0; i < kBlockSize / 8; ++i) {
    words[i] = (std::uint64_t{index} << 32 | static_cast<std::uint32_t>(i)) *
               0x9E3779B97F4A7C15u;
  }
}

// The platform's text for code, or "<unknown error>", as a failure line
// gives it.
inline std::string error_text(std::uint32_t code) {
  return error_text_of(code).text;
}

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_BLOCKS_H
