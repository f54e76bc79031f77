#include "worker.h"

#include <cstring>

#include "platform/platform.h"
#include "block_sort.h"
#include "disk_test.h"
#include "error_text.h"
#include "random_pool.h"

namespace {

constexpr int kGuidTextLength = 38;

int panic(const ErrorText& reason) {
  platform::console_print("Panic! %s\n", reason.text);
  return 0;
}

int panic() { return panic(system_error_text()); }

// A file that cannot be built is closed all the same, which deletes it; the
// reason is taken first, before the close can change the last error.
int give_up_on(platform::Handle file) {
  const ErrorText reason = system_error_text();
  platform::CloseHandle(file);
  return panic(reason);
}

bool is_hex_digit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') ||
         (c >= 'a' && c <= 'f');
}

}  // namespace

char* make_scratch_name(char* name) {
  platform::GUID guid{};
  // A GUID left as it was would give every worker the same name.
  if (platform::CoCreateGuid(&guid) != 0) return nullptr;
  char16_t wide[kGuidTextLength + 1] = {};
  platform::StringFromGUID2(guid, wide, kGuidTextLength + 1);
  char text[kGuidTextLength + 1] = {};
  platform::WideCharToMultiByte(wide, text, kGuidTextLength + 1);

  char digits[kGuidTextLength + 1];
  int kept = 0;
  for (int i = 0; i < kGuidTextLength && text[i] != '\0'; ++i) {
    if (is_hex_digit(text[i])) digits[kept++] = text[i];
  }
  digits[kept] = '\0';
  return platform::lstrcpyA(name, digits);
}

void draw_pool(unsigned char* buffer) { draw_random_bytes(buffer, kPoolSize); }

bool fill_scratch_file(platform::Handle file, unsigned char* buffer) {
  const unsigned char* const pool = buffer;
  unsigned char* const fill = buffer + kPoolSize;
  for (int block = 0; block < kBlockCount; ++block) {
    const int offset = draw_random() % kBlockSize;
    std::memcpy(fill, pool + offset, kBlockSize);
    if (!platform::WriteFile(file, fill, kBlockSize)) return false;
  }
  return true;
}

int worker_main(int worker) {
  WorkerSlot& slot = worker_slots[worker];
  auto* buffer =
      static_cast<unsigned char*>(platform::GlobalAlloc(kWorkerBufferSize));
  if (buffer == nullptr) return panic();
  draw_pool(buffer);

  char name[33];
  if (make_scratch_name(name) == nullptr) return panic();
  // A failed creation shows at the first write through the handle.
  platform::Handle file = platform::CreateFileA(name);
  if (!fill_scratch_file(file, buffer)) return give_up_on(file);

  platform::SetEvent(slot.ready);
  platform::WaitForSingleObject(start_signal.event, platform::INFINITE);
  if (!start_signal.cancelled) {
    slot.reads = 0;
    slot.writes = 0;
    slot.read_ticks = 0.0;
    slot.write_ticks = 0.0;
    slot.failures = 0;
    sort_blocks(file, 0, kBlockCount - 1, buffer, buffer + kBlockSize, worker);
  }
  platform::CloseHandle(file);
  return 0;
}
