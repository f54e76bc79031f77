// Internal to the POSIX and Win32 platforms: what both consoles share of
// standard output as a text stream. console_print (text_stream.cc) formats
// a message, makes each "\n" "\r\n" and hands it to the platform's console
// (emit_output, hooks.h); to a file or a pipe, output then gathers in a
// buffer of 4096 bytes, written out whenever it is full. Each platform
// keeps its lock around these, decides between console and buffer, and
// does the writing.
#ifndef QUILLAVERDIN_PLATFORM_SHARED_TEXT_STREAM_H
#define QUILLAVERDIN_PLATFORM_SHARED_TEXT_STREAM_H

#include <cstddef>

#include "hooks.h"

namespace platform {

constexpr std::size_t kOutputBufferSize = 4096;

struct OutputBuffer {
  char bytes[kOutputBufferSize];
  std::size_t length;   // bytes held
  std::size_t written;  // of those, out already (a write under way)
};

// Copies data into the buffer. Each time it is full, write_out(buffer,
// context) is called, which writes it out and empties it.
void buffer_output(OutputBuffer* buffer, const char* data, std::size_t length,
                   void (*write_out)(OutputBuffer* buffer, void* context),
                   void* context);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_TEXT_STREAM_H
