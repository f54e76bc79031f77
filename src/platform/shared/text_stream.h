// Internal to the platforms: what both consoles share of standard output
// as a text stream. A message is formatted and each "\n" made "\r\n"; to a
// file or a pipe, output then gathers in a buffer of 4096 bytes, written
// out whenever it is full. Each platform keeps its lock around these,
// decides between console and buffer, and does the writing.
#ifndef QUILLAVERDIN_PLATFORM_SHARED_TEXT_STREAM_H
#define QUILLAVERDIN_PLATFORM_SHARED_TEXT_STREAM_H

#include <cstdarg>
#include <cstddef>

namespace platform {

// Formats the message, turns each "\n" into "\r\n" and hands the bytes
// to emit. A message that cannot be made (a format that fails, a long one
// without memory for it) is lost.
void print_formatted(const char* format, va_list arguments,
                     void (*emit)(const char* data, std::size_t length));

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
