// The in-memory platform as the tests of the disk test use it: its controls
// (fake/controls.h), and files of keyed blocks of the size of the run under
// test. The platform itself knows bytes only; the block size is the run's
// (run_size.h), so the small run of every_failure_test gets its own.
#ifndef QUILLAVERDIN_TESTS_FAKE_FAKE_PLATFORM_H
#define QUILLAVERDIN_TESTS_FAKE_FAKE_PLATFORM_H

#include <cstdint>
#include <utility>
#include <vector>

#include "fake/controls.h"
#include "platform/platform.h"
#include "run_size.h"

namespace fake {

inline void store_word(unsigned char* at, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    at[i] = static_cast<unsigned char>(value >> (8 * i));
  }
}

inline std::int32_t load_word(const unsigned char* at) {
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) {
    value |= static_cast<std::uint32_t>(at[i]) << (8 * i);
  }
  return static_cast<std::int32_t>(value);
}

// An open file of one block per key: block i starts with keys[i]
// (little-endian) followed by i as a 32-bit tag.
inline platform::Handle file_with_keys(const std::vector<std::int32_t>& keys) {
  std::vector<unsigned char> bytes(keys.size() * kBlockSize);
  for (std::size_t i = 0; i < keys.size(); ++i) {
    store_word(&bytes[i * kBlockSize], static_cast<std::uint32_t>(keys[i]));
    store_word(&bytes[i * kBlockSize + 4], static_cast<std::uint32_t>(i));
  }
  return file_with_bytes(std::move(bytes));
}

// The word at offset in each whole block of the file.
inline std::vector<std::int32_t> words_at(platform::Handle file,
                                          std::uint64_t offset) {
  std::vector<std::int32_t> words;
  const std::uint64_t size = size_of(file);
  for (std::uint64_t at = 0; at + kBlockSize <= size; at += kBlockSize) {
    words.push_back(load_word(bytes_of(file, at + offset, 4).data()));
  }
  return words;
}

inline std::vector<std::int32_t> keys_of(platform::Handle file) {
  return words_at(file, 0);
}

inline std::vector<std::int32_t> tags_of(platform::Handle file) {
  return words_at(file, 4);
}

// A copy of block index of the file; empty past its end.
inline std::vector<unsigned char> block_of(platform::Handle file, int index) {
  return bytes_of(file, static_cast<std::uint64_t>(index) * kBlockSize,
                  kBlockSize);
}

}  // namespace fake

#endif  // QUILLAVERDIN_TESTS_FAKE_FAKE_PLATFORM_H
