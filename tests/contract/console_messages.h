// Messages from many threads at once, for the console's tests on every
// sink: distinct per thread and number, of varied length so that they
// straddle buffer boundaries, now and then one longer than the buffer; and
// the check that every one arrived whole, once.
#ifndef QUILLAVERDIN_TESTS_CONTRACT_CONSOLE_MESSAGES_H
#define QUILLAVERDIN_TESTS_CONTRACT_CONSOLE_MESSAGES_H

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "platform/platform.h"

namespace contract {

constexpr int kPrintingThreads = 4;
constexpr int kMessagesPerThread = 1500;

inline std::string thread_message(int thread, int number) {
  const std::size_t filler = number % 250 == 0
                                 ? 5000
                                 : static_cast<std::size_t>(number * 37 % 200);
  return "thread " + std::to_string(thread) + " message " +
         std::to_string(number) + " " +
         std::string(filler, static_cast<char>('a' + thread)) + ".";
}

// A thread's body: its messages, one line each.
inline int print_thread_messages(int thread) {
  for (int i = 0; i < kMessagesPerThread; ++i) {
    platform::console_print("%s\n", thread_message(thread, i).c_str());
  }
  return 0;
}

// Every message of every thread in output, each once and whole, one per
// CR LF line; fails the calling test otherwise.
inline void expect_every_message_once(const std::string& output) {
  std::map<std::string, int> expected;
  for (int t = 0; t < kPrintingThreads; ++t) {
    for (int i = 0; i < kMessagesPerThread; ++i) {
      expected[thread_message(t, i)] = 0;
    }
  }
  ASSERT_GE(output.size(), 2u);
  EXPECT_EQ(output.substr(output.size() - 2), "\r\n");
  int foreign = 0;
  std::size_t start = 0;
  while (start < output.size()) {
    std::size_t end = output.find("\r\n", start);
    if (end == std::string::npos) end = output.size();
    const std::string line = output.substr(start, end - start);
    const auto known = expected.find(line);
    if (known == expected.end()) {
      if (++foreign <= 3) {
        ADD_FAILURE() << "broken or foreign line: " << line.substr(0, 80);
      }
    } else {
      ++known->second;
    }
    start = end + 2;
  }
  EXPECT_EQ(foreign, 0);
  int missing_or_repeated = 0;
  for (const auto& entry : expected) missing_or_repeated += entry.second != 1;
  EXPECT_EQ(missing_or_repeated, 0);
}

}  // namespace contract

#endif  // QUILLAVERDIN_TESTS_CONTRACT_CONSOLE_MESSAGES_H
