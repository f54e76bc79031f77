#include "run_controller.h"

#include <cstring>

#include "platform/platform.h"
#include "disk_test.h"
#include "error_text.h"
#include "worker.h"

namespace {

// How often the wait for a ready signal looks whether its worker has given
// up. Only a failing worker ever waits this long.
constexpr std::uint32_t kReadyPollMs = 20;

int print_usage(int exit_code) {
  platform::console_print("%s\n", "Quillaverdin: Simple disk test utility");
  return exit_code;
}

bool is_help_request(const char* argument) {
  return std::strcmp(argument, "/?") == 0 || std::strcmp(argument, "-?") == 0;
}

// Waits for every worker thread to end, then closes the run's events and
// threads: nothing waits on them any more. ended, where there is one, is
// called in between.
void wait_for_workers(void (*ended)() = nullptr) {
  for (const WorkerSlot& slot : worker_slots) {
    platform::WaitForSingleObject(slot.thread, platform::INFINITE);
  }
  if (ended != nullptr) ended();
  for (WorkerSlot& slot : worker_slots) {
    platform::CloseHandle(slot.thread);
    platform::CloseHandle(slot.ready);
    slot.thread = nullptr;
    slot.ready = nullptr;
  }
  platform::CloseHandle(start_signal.event);
  start_signal.event = nullptr;
}

// The line for a platform operation of the controller's own that failed.
void report_failure(const char* operation) {
  platform::console_print("%s failed: %s\n", operation,
                          system_error_text().text);
}

// How the abort line says what kept the workers from the run.
const char* what_was_missing(int unstarted, int unprepared) {
  if (unstarted == 0) return "prepare their scratch files";
  if (unprepared == 0) return "be started";
  return "be started or prepare their scratch files";
}

bool any_transfer_failed() {
  for (const WorkerSlot& slot : worker_slots) {
    if (slot.failures != 0) return true;
  }
  return false;
}

// Releases the ready workers only to close their files, and waits for all.
void release_to_close() {
  start_signal.cancelled = true;
  platform::SetEvent(start_signal.event);
  wait_for_workers();
}

// Creates the start signal, then for each worker in order prints "Creating
// thread %i", creates its ready signal and starts it. A signal or thread
// that cannot be created gets one line, "CreateEventA failed: ..." or
// "CreateThread failed: ...", and leaves its worker without a thread;
// without a start signal no worker is started at all.
void start_workers() {
  for (WorkerSlot& slot : worker_slots) {
    slot.thread = nullptr;
    slot.ready = nullptr;
  }
  start_signal.event = platform::CreateEventA();
  start_signal.cancelled = false;
  if (start_signal.event == nullptr) {
    // Nothing could release a worker, so none is started.
    report_failure("CreateEventA");
    return;
  }
  for (int i = 0; i < kWorkerCount; ++i) {
    platform::console_print("Creating thread %i\n", i);
    WorkerSlot& slot = worker_slots[i];
    slot.ready = platform::CreateEventA();
    if (slot.ready == nullptr) {
      report_failure("CreateEventA");
      continue;
    }
    slot.thread = platform::CreateThread(worker_main, i);
    if (slot.thread == nullptr) report_failure("CreateThread");
  }
}

// True once the worker has raised its ready signal; false once it can no
// longer do so: its thread has ended (or never started) without it, or it
// has no ready signal to raise.
bool wait_until_ready(const WorkerSlot& slot) {
  for (;;) {
    const std::uint32_t ready =
        platform::WaitForSingleObject(slot.ready, kReadyPollMs);
    if (ready == platform::WAIT_OBJECT_0) return true;
    if (ready == platform::WAIT_FAILED) return false;
    if (platform::WaitForSingleObject(slot.thread, 0) !=
        platform::WAIT_TIMEOUT) {
      return platform::WaitForSingleObject(slot.ready, 0) ==
             platform::WAIT_OBJECT_0;
    }
  }
}

}  // namespace

int run_phases(const RunWatch* watch) {
  start_workers();

  platform::console_print("Waiting for threads to initialise ...\n");
  int unstarted = 0;
  int unprepared = 0;
  for (const WorkerSlot& slot : worker_slots) {
    if (slot.thread == nullptr) {
      unstarted += 1;
    } else if (!wait_until_ready(slot)) {
      unprepared += 1;
    }
  }
  if (unstarted + unprepared != 0) {
    release_to_close();
    platform::console_print("Test aborted: %i of %i workers could not %s\n",
                            unstarted + unprepared, kWorkerCount,
                            what_was_missing(unstarted, unprepared));
    return 1;
  }
  if (watch != nullptr && !watch->prepared()) {
    release_to_close();
    return 0;
  }

  platform::console_print("Done\n\n");
  platform::console_print("Starting the test\n");
  const std::uint32_t first_tick = platform::GetTickCount();
  platform::SetEvent(start_signal.event);
  wait_for_workers(watch != nullptr ? watch->ended : nullptr);
  const std::uint32_t second_tick = platform::GetTickCount();
  platform::console_print("Test finished\n\n");

  print_report(first_tick, second_tick);
  platform::console_print("Finished\n");
  return any_transfer_failed() ? 1 : 0;
}

int run_controller(int argc, char** argv) {
  if (argc == 2 && is_help_request(argv[1])) return print_usage(0);
  if (argc != 1) return print_usage(2);

  platform::console_print("Quillaverdin\n============\n");
  platform::console_print("No. threads: %i\n", kWorkerCount);
  platform::console_print("No. blocks:  %i\n", kBlockCount);
  platform::console_print("Block size:  %i\n", kBlockSize);
  platform::console_print("\n");
  platform::SYSTEMTIME now{};
  platform::GetLocalTime(&now);
  platform::console_print("Starting test at %02i:%02i:%02i\n", now.wHour,
                          now.wMinute, now.wSecond);
  platform::console_print("\n");
  return run_phases(nullptr);
}
