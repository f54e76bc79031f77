#include "win32/wine_terminal.h"

namespace support {

std::string without_console_controls(const std::string& output) {
  std::string text;
  for (std::size_t at = 0; at < output.size(); ++at) {
    if (output[at] != '\x1b' || at + 1 >= output.size()) {
      text += output[at];
      continue;
    }
    at += 1;
    if (output[at] == '[') {
      while (at + 1 < output.size() &&
             !(output[at + 1] >= 0x40 && output[at + 1] <= 0x7E)) {
        at += 1;
      }
      at += 1;
    } else if (output[at] == ']') {
      while (at + 1 < output.size() && output[at + 1] != '\a') at += 1;
      at += 1;
    }
  }
  return text;
}

std::string before_press_enter(const std::string& text, std::string* after) {
  const std::string prompt = kPressEnter;
  const std::size_t at = text.find(prompt);
  if (at == std::string::npos) {
    *after = "<no prompt>";
    return text;
  }
  *after = text.substr(at + prompt.size());
  return text.substr(0, at);
}

}  // namespace support
