/*
 * Copies kBlockSize bytes through the cache with memcpy, so the blocks must not overlap.
 */
#include <cstring>

#include "test/disk_test.h"
#include "test/fill_copy.h"

void copy_block_for_device(unsigned char* destination,
                           const unsigned char* source) {
  std::memcpy(destination, source, kBlockSize);
}
