// Internal to the platforms and the in-memory fake: the texts of the
// platform's own last-error codes (platform.h's kError*), and how every
// FormatMessageA hands a text over.
#ifndef QUILLAVERDIN_PLATFORM_SHARED_MESSAGES_H
#define QUILLAVERDIN_PLATFORM_SHARED_MESSAGES_H

#include <cstdint>

namespace platform {

// The text of one of the platform's own codes, without a line end;
// nullptr for any other code.
const char* own_error_text(std::uint32_t code);

// Writes text, then line_end, then a terminator into buffer where the two
// take at most size characters. Returns the characters written without the
// terminator, or 0 (buffer left as it was) where they do not fit.
std::uint32_t put_message(const char* text, const char* line_end,
                          char* buffer, std::uint32_t size);

}  // namespace platform

#endif  // QUILLAVERDIN_PLATFORM_SHARED_MESSAGES_H
