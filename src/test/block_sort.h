// The timed phase: an in-place quicksort of a scratch file's blocks by key,
// moving data only through read_block and write_block, which count and time
// every successful transfer in the worker's slot.
//
// A and B are one block each. Failures print one line and are neither
// counted nor timed; the sort carries on with whatever the buffers hold.
#ifndef QUILLAVERDIN_TEST_BLOCK_SORT_H
#define QUILLAVERDIN_TEST_BLOCK_SORT_H

#include <cstdint>

#include "platform/platform.h"

// A counter reading (or frequency) as a double: low half unsigned, high
// half signed.
double tick_value(const platform::LARGE_INTEGER& value);
double counter_now();

// A block's first four bytes as a signed little-endian integer.
std::int32_t block_key(const unsigned char* block);

// Sorts blocks lo to hi inclusive; returns 1. Empty or single-block ranges
// cost no transfer.
int sort_blocks(platform::Handle file, int lo, int hi, unsigned char* a,
                unsigned char* b, int worker);
// Exchanges blocks x and y: reads x into A, y into B, writes B to x and A
// to y, even when x equals y. Returns 1.
int swap_blocks(platform::Handle file, int x, int y, unsigned char* a,
                unsigned char* b, int worker);
// One timed block transfer. Returns 1 on success, 0 on failure.
int read_block(platform::Handle file, int index, unsigned char* buffer,
               int worker);
int write_block(platform::Handle file, int index, const unsigned char* buffer,
                int worker);

#endif  // QUILLAVERDIN_TEST_BLOCK_SORT_H
