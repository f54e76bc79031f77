// The Windows side of contract/console_children.h: each child is the test
// program started again with "--child BODY", standard output on the sink.
// Its main, here, runs the body in the child and the tests in the parent.
#include "windows_api.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "contract/console_children.h"
#include "support/scratch_dir.h"

namespace contract {
namespace {

constexpr const char* kChildSwitch = "--child";
constexpr DWORD kChildMilliseconds = 30000;

// In a child whose output is a pipe read only once it has ended: its copy
// of the read end, to see what has reached the pipe.
HANDLE unread_pipe = nullptr;

// Reads the pipe to its end (the child's, once it has exited).
std::string read_to_end(HANDLE pipe) {
  std::string output;
  char buffer[8192];
  DWORD got = 0;
  while (::ReadFile(pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) {
    output.append(buffer, got);
  }
  return output;
}

}  // namespace

long long bytes_delivered() {
  if (unread_pipe != nullptr) {
    DWORD waiting = 0;
    if (!::PeekNamedPipe(unread_pipe, nullptr, 0, nullptr, &waiting,
                         nullptr)) {
      return -1;
    }
    return waiting;
  }
  ::LARGE_INTEGER size{};
  if (!::GetFileSizeEx(::GetStdHandle(STD_OUTPUT_HANDLE), &size)) return -1;
  return size.QuadPart;
}

ConsoleChild run_console_child(const char* body, ConsoleSink sink) {
  ConsoleChild result;
  SECURITY_ATTRIBUTES inherited{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE reader = nullptr;
  HANDLE child_out = nullptr;
  std::string dir;
  std::string file;
  if (sink == ConsoleSink::kFile) {
    dir = support::make_scratch_dir("console");
    if (dir.empty()) return result;
    file = dir + "/output";
    child_out = ::CreateFileA(file.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, &inherited,
                              CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (child_out == INVALID_HANDLE_VALUE) {
      ADD_FAILURE() << "output file: error " << ::GetLastError();
      return result;
    }
  } else {
    // Room for everything a body writes, so that no write waits on it.
    if (!::CreatePipe(&reader, &child_out, &inherited, 65536)) {
      ADD_FAILURE() << "pipe: error " << ::GetLastError();
      return result;
    }
    if (sink != ConsoleSink::kPipeReadAtExit) {
      ::SetHandleInformation(reader, HANDLE_FLAG_INHERIT, 0);
    }
    if (sink == ConsoleSink::kUnwritable) {
      ::CloseHandle(reader);
      reader = nullptr;
    }
  }

  char self[MAX_PATH];
  ::GetModuleFileNameA(nullptr, self, MAX_PATH);
  std::string command =
      std::string("\"") + self + "\" " + kChildSwitch + " " + body;
  if (sink == ConsoleSink::kPipeReadAtExit) {
    command += " " + std::to_string(reinterpret_cast<std::uintptr_t>(reader));
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = child_out;
  PROCESS_INFORMATION process{};
  const BOOL started =
      ::CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0,
                       nullptr, nullptr, &startup, &process);
  ::CloseHandle(child_out);
  if (!started) {
    ADD_FAILURE() << "starting " << command << ": error " << ::GetLastError();
    if (reader != nullptr) ::CloseHandle(reader);
    return result;
  }
  // The pipe ends when the child has exited, so reading it first cannot
  // keep the child waiting on a full pipe.
  if (reader != nullptr && sink != ConsoleSink::kPipeReadAtExit) {
    result.output = read_to_end(reader);
  }
  if (::WaitForSingleObject(process.hProcess, kChildMilliseconds) !=
      win32::kWaitObject0) {
    ADD_FAILURE() << "child " << body << " still running after "
                  << kChildMilliseconds << " ms";
    ::TerminateProcess(process.hProcess, 99);
    ::WaitForSingleObject(process.hProcess, kChildMilliseconds);
  }
  DWORD exit_code = 0;
  ::GetExitCodeProcess(process.hProcess, &exit_code);
  result.exited = true;
  result.exit_code = exit_code;
  result.ended = "exit " + std::to_string(exit_code);
  if (sink == ConsoleSink::kPipeReadAtExit) result.output = read_to_end(reader);
  ::CloseHandle(process.hThread);
  ::CloseHandle(process.hProcess);
  if (reader != nullptr) ::CloseHandle(reader);
  if (sink == ConsoleSink::kFile) {
    const HANDLE written =
        ::CreateFileA(file.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                      OPEN_EXISTING, 0, nullptr);
    if (written != INVALID_HANDLE_VALUE) {
      result.output = read_to_end(written);
      ::CloseHandle(written);
    }
    support::remove_tree(dir);
  }
  return result;
}

}  // namespace contract

int main(int argc, char** argv) {
  using contract::kChildSwitch;
  if (argc == 4 && std::strcmp(argv[1], kChildSwitch) == 0) {
    contract::unread_pipe = reinterpret_cast<HANDLE>(
        static_cast<std::uintptr_t>(std::strtoull(argv[3], nullptr, 10)));
    argc = 3;
  }
  if (argc == 3 && std::strcmp(argv[1], kChildSwitch) == 0) {
    const contract::ConsoleBody* body = contract::find_console_body(argv[2]);
    if (body == nullptr) return 127;
    platform::start();  // as the program's main does
    return body->run();
  }
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
