// A worker thread: builds its scratch file untimed, reports ready, waits for
// the start signal, then sorts the file with timed transfers and closes it,
// which deletes it.
#ifndef QUILLAVERDIN_TEST_WORKER_H
#define QUILLAVERDIN_TEST_WORKER_H

#include "platform/platform.h"

// Thread body for worker 0 to kWorkerCount - 1; returns 0. A worker that
// cannot build its file (no buffer, no name, a failed write) prints
// "Panic! ..." and ends without raising its ready signal, having closed the
// file if it made one.
int worker_main(int worker);

// A worker's file is built in two steps, the pool in memory before the file
// exists, then the file from the pool; the benchmark builds its own file
// with the same two, so that it sorts what a worker sorts.
//
// Draws the pool into the buffer's first kPoolSize bytes.
void draw_pool(unsigned char* buffer);
// Writes the file from its current position: for each of the kBlockCount
// blocks, copies the window of the pool at a drawn offset into the fill
// buffer after the pool, and writes it. False at the first write that
// fails (last error set).
bool fill_scratch_file(platform::Handle file, unsigned char* buffer);

// Writes a fresh name of 32 upper-case hexadecimal digits and a terminator
// into name (room for 33 characters); returns name, or nullptr (last error
// set) when the system has no random bits to give.
char* make_scratch_name(char* name);

#endif  // QUILLAVERDIN_TEST_WORKER_H
