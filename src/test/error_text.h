#ifndef QUILLAVERDIN_TEST_ERROR_TEXT_H
#define QUILLAVERDIN_TEST_ERROR_TEXT_H

#include <cstdint>

// The system's text for the calling thread's last error, normally ending in
// its own line end; "<unknown error>" when the system has none. Returned
// by value, so every caller has its own copy.
struct ErrorText {
  char text[1024];
};

ErrorText system_error_text();
// The same for any code.
ErrorText error_text_of(std::uint32_t code);

#endif  // QUILLAVERDIN_TEST_ERROR_TEXT_H
