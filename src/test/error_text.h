#ifndef QUILLAVERDIN_TEST_ERROR_TEXT_H
#define QUILLAVERDIN_TEST_ERROR_TEXT_H

// The system's text for the calling thread's last error, normally ending in
// its own line end; "<unknown error>" when the system has none. Returned
// by value, so every caller has its own copy.
struct ErrorText {
  char text[1024];
};

ErrorText system_error_text();

#endif  // QUILLAVERDIN_TEST_ERROR_TEXT_H
