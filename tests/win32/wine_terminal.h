// The Windows program on a Linux terminal under Wine, which gives it a
// console and draws that console on the terminal: what the terminal shows,
// and the program's last line in a console of its own.
#ifndef QUILLAVERDIN_TESTS_WIN32_WINE_TERMINAL_H
#define QUILLAVERDIN_TESTS_WIN32_WINE_TERMINAL_H

#include <string>

namespace support {

// The line a console made for the program alone ends with; it then waits
// for Enter.
constexpr const char* kPressEnter = "Press Enter to close this window.\r\n";

// What a Linux terminal receives from Wine's console without the console's
// control sequences (ESC [ ... and ESC ] ... BEL), which Wine adds around
// each write to show and hide the cursor.
std::string without_console_controls(const std::string& output);

// Terminal text in two: before the kPressEnter line, and after it (the
// terminal's echo of the Enter typed, if any). *after is "<no prompt>",
// which no echo is, where the line is not there.
std::string before_press_enter(const std::string& text, std::string* after);

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_WIN32_WINE_TERMINAL_H
