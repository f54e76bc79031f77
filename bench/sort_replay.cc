// Benchmark 1: one worker's sort through the program's timed block I/O
// against the same transfers as bare pread/pwrite calls on the same file.
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <utility>
#include <vector>

#include "benches.h"
#include "targets.h"
#include "files.h"         // the handle's descriptor, for the bare replay
#include "system_calls.h"  // the platform's pread and pwrite, to record
#include "support/system_call_faults.h"  // the tests' way into that table
#include "platform/platform.h"
#include "block_sort.h"
#include "disk_test.h"
#include "error_text.h"
#include "random_pool.h"
#include "worker.h"

namespace {

struct Transfer {
  bool write;
  int block;
};

struct Arm {
  double wall;
  double read_seconds;  // summed per-transfer times
  double write_seconds;
  int reads;
  int writes;
  double requests;  // requests the file system's devices completed meanwhile
  double mib;       // MiB the busiest device below moved meanwhile
  long user_ticks;
};

// The keys of the file's blocks, in order, read from each block's first
// 4 KiB (the least an uncached read may move) into scratch.
std::vector<std::int32_t> keys_of(int fd, unsigned char* scratch) {
  std::vector<std::int32_t> keys;
  for (int block = 0; block < kBlockCount; ++block) {
    if (pread(fd, scratch, 4096, static_cast<off_t>(block) * kBlockSize) !=
        4096) {
      fail_with_reason("reading the keys back");
    }
    keys.push_back(block_key(scratch));
  }
  return keys;
}

// Rebuilds the file from its start as a worker builds its own, from the
// generator at its starting state, so every round sorts the same keys and
// one recorded sequence serves them all.
void refill(platform::Handle file, unsigned char* buffer) {
  random_state.store(1);
  platform::SetFilePointer(file, 0);
  draw_pool(buffer);
  if (!fill_scratch_file(file, buffer)) {
    // The text ends with its own line break.
    fail("fill: " + trimmed(system_error_text().text));
  }
}

// Worker 0's slot, which the program's sort counts in, cleared.
WorkerSlot& cleared_slot() {
  WorkerSlot& slot = worker_slots[0];
  slot.reads = slot.writes = slot.failures = 0;
  slot.read_ticks = slot.write_ticks = 0.0;
  return slot;
}

Arm run_sort(platform::Handle file, unsigned char* buffer,
             const Volume& volume) {
  const WorkerSlot& slot = cleared_slot();
  const Counters before = read_counters(volume);
  const long user_before = user_ticks();
  const double start = now_seconds();
  sort_blocks(file, 0, kBlockCount - 1, buffer, buffer + kBlockSize, 0);
  const double wall = now_seconds() - start;
  const long user = user_ticks() - user_before;
  const Counters after = read_counters(volume);
  if (slot.failures != 0) fail("a timed transfer of the sort failed");
  platform::LARGE_INTEGER frequency{};
  platform::QueryPerformanceFrequency(&frequency);
  const double per_second = tick_value(frequency);
  return {wall,
          slot.read_ticks / per_second,
          slot.write_ticks / per_second,
          slot.reads,
          slot.writes,
          own_requests_between(volume, before, after),
          busiest_mib_between(before, after),
          user};
}

// A swap as the sort makes it: read x, read y, write x, write y.
bool is_swap(const std::vector<Transfer>& sequence, std::size_t at) {
  if (at + 4 > sequence.size()) return false;
  const Transfer* t = &sequence[at];
  return !t[0].write && !t[1].write && t[2].write && t[3].write &&
         t[2].block == t[0].block && t[3].block == t[1].block;
}

// Replays the sequence with the data flow of the sort (a swap reads into A
// and B and writes them back crosswise; any other read goes to A), so the
// file ends up as the program's sort leaves it and the device sees the
// same data.
Arm run_replay(int fd, const std::vector<Transfer>& sequence,
               unsigned char* a, unsigned char* b, const Volume& volume) {
  Arm arm{};
  const Counters before = read_counters(volume);
  const long user_before = user_ticks();
  const double start = now_seconds();
  unsigned char* buffers[4] = {a, a, a, a};
  int swap_step = 4;
  for (std::size_t i = 0; i < sequence.size(); ++i) {
    if (swap_step == 4 && is_swap(sequence, i)) {
      swap_step = 0;
      buffers[0] = a;
      buffers[1] = b;
      buffers[2] = b;
      buffers[3] = a;
    }
    unsigned char* const buffer = swap_step < 4 ? buffers[swap_step++] : a;
    const Transfer& transfer = sequence[i];
    const off_t at = static_cast<off_t>(transfer.block) * kBlockSize;
    const double begin = now_seconds();
    const ssize_t moved = transfer.write ? pwrite(fd, buffer, kBlockSize, at)
                                         : pread(fd, buffer, kBlockSize, at);
    const double took = now_seconds() - begin;
    if (moved != kBlockSize) fail("replay transfer failed or was short");
    if (transfer.write) {
      arm.writes += 1;
      arm.write_seconds += took;
    } else {
      arm.reads += 1;
      arm.read_seconds += took;
    }
  }
  arm.wall = now_seconds() - start;
  arm.user_ticks = user_ticks() - user_before;
  const Counters after = read_counters(volume);
  arm.requests = own_requests_between(volume, before, after);
  arm.mib = busiest_mib_between(before, after);
  return arm;
}

// True when the file's block keys are in non-decreasing order.
bool keys_sorted(int fd, unsigned char* scratch) {
  const std::vector<std::int32_t> keys = keys_of(fd, scratch);
  return std::is_sorted(keys.begin(), keys.end());
}

// The recording round: every pread and pwrite the platform makes on the
// scratch file, in order, as whole blocks; irregular when one was not a
// whole block at a block's start, which a replay of whole blocks could not
// repeat.
struct Recording {
  int fd;
  std::vector<Transfer> transfers;
  bool irregular;
};
Recording recording;

void note_transfer(bool write, int fd, std::size_t size, off_t offset,
                   ssize_t moved) {
  if (fd != recording.fd) return;
  const int error = errno;  // the platform reads it after a failed call
  if (size != static_cast<std::size_t>(kBlockSize) || moved != kBlockSize ||
      offset % kBlockSize != 0) {
    recording.irregular = true;
  } else {
    recording.transfers.push_back({write, static_cast<int>(offset / kBlockSize)});
  }
  errno = error;
}

ssize_t recording_pread(int fd, void* buffer, std::size_t size, off_t offset) {
  const ssize_t moved = platform::kSystemCalls.pread(fd, buffer, size, offset);
  note_transfer(false, fd, size, offset, moved);
  return moved;
}

ssize_t recording_pwrite(int fd, const void* buffer, std::size_t size,
                         off_t offset) {
  const ssize_t moved = platform::kSystemCalls.pwrite(fd, buffer, size, offset);
  note_transfer(true, fd, size, offset, moved);
  return moved;
}

// The program's own sort of the filled file, run once untimed through the
// real platform with its pread and pwrite noting each transfer. The
// system's calls are back in the table before any timed arm, so neither
// the program nor the replay pays for the recording. The sort's order
// depends on the keys alone, and every arm refills the file with the same
// keys, so this is the sequence of every program arm.
std::vector<Transfer> record_sequence(platform::Handle file,
                                      unsigned char* buffer) {
  recording = {platform::file_descriptor(file), {}, false};
  const WorkerSlot& slot = cleared_slot();
  support::replace_call(&platform::SystemCalls::pread, recording_pread);
  support::replace_call(&platform::SystemCalls::pwrite, recording_pwrite);
  sort_blocks(file, 0, kBlockCount - 1, buffer, buffer + kBlockSize, 0);
  support::restore_calls();
  if (slot.failures != 0) fail("a transfer of the recorded sort failed");
  if (recording.irregular) {
    fail("the recorded sort made a transfer that was not one whole block");
  }
  if (recording.transfers.size() !=
      static_cast<std::size_t>(slot.reads + slot.writes)) {
    fail("the recording missed transfers the sort counted");
  }
  if (!keys_sorted(platform::file_descriptor(file), buffer)) {
    fail("the recorded sort did not leave the file sorted");
  }
  return std::move(recording.transfers);
}

enum ArmKind { kProgram, kReplayHuge, kReplaySmall, kArmCount };
const char* const kArmNames[kArmCount] = {"program sort", "replay, huge pages",
                                          "replay, 4 KiB pages"};

// The program and the huge-page replay run side by side
// kAlternationsPerRound times a round, in alternating order, and are compared
// within each alternation: the device's speed drifts between alternations
// far more than the few per cent compared. Only alternations in which no
// device under the directory moved more than the arms' own transfers
// count (other work on the disk makes one arm slower at random). The
// 4 KiB replay is slow and shown only for information: once a round,
// compared with the huge-page replay of its alternation.

Arm run_arm(ArmKind which, platform::Handle file, unsigned char* buffer,
            const std::vector<std::int32_t>& keys,
            const std::vector<Transfer>& sequence, unsigned char* huge,
            unsigned char* small, const Volume& volume) {
  refill(file, buffer);
  if (keys_of(platform::file_descriptor(file), buffer) != keys) {
    fail("the fill changed the keys");
  }
  unsigned char* const replay = which == kReplayHuge ? huge : small;
  const Arm arm = which == kProgram
                      ? run_sort(file, buffer, volume)
                      : run_replay(platform::file_descriptor(file), sequence,
                                   replay, replay + kBlockSize, volume);
  if (!keys_sorted(platform::file_descriptor(file), buffer)) {
    fail("the file did not end sorted");
  }
  if (static_cast<std::size_t>(arm.reads + arm.writes) != sequence.size()) {
    fail("the sort and the recorded sequence differ in length");
  }
  return arm;
}

double transfers_of(const Arm& arm) { return arm.reads + arm.writes; }
double read_speed(const Arm& arm) { return arm.reads / arm.read_seconds; }
double write_speed(const Arm& arm) { return arm.writes / arm.write_seconds; }

bool undisturbed(const Arm& arm) {
  return arm.mib / transfers_of(arm) <= kOwnTrafficOnly;
}

// Ratios of arm x to arm y within each alternation in which both ran
// undisturbed.
struct Ratios {
  std::vector<double> wall;
  std::vector<double> requests;
  std::vector<double> read;
  std::vector<double> write;
};

void add_ratios(const Arm& x, const Arm& y, Ratios* ratios) {
  if (!undisturbed(x) || !undisturbed(y)) return;
  ratios->wall.push_back(x.wall / y.wall);
  ratios->requests.push_back(x.requests / y.requests);
  ratios->read.push_back(read_speed(x) / read_speed(y));
  ratios->write.push_back(write_speed(x) / write_speed(y));
}

}  // namespace

void bench_sort_replay(int rounds, const Volume& volume, Rows* rows) {
  auto* buffer =
      static_cast<unsigned char*>(platform::GlobalAlloc(kWorkerBufferSize));
  if (buffer == nullptr) fail("GlobalAlloc failed");
  char name[33];
  platform::Handle file = platform::CreateFileA(make_scratch_name(name));
  refill(file, buffer);
  const std::vector<std::int32_t> keys =
      keys_of(platform::file_descriptor(file), buffer);
  const std::vector<Transfer> sequence = record_sequence(file, buffer);
  // A and B of each replay in one buffer, as in the worker's.
  unsigned char* const huge = map_buffer(2u * kBlockSize, true);
  unsigned char* const small = map_buffer(2u * kBlockSize, false);
  const int alternations = rounds * kAlternationsPerRound;
  std::printf(
      "1. sort vs replay: %zu transfers per sort, %d alternations; huge-page "
      "kB: program buffer %ld, replay buffer %ld, 4 KiB replay buffer %ld\n",
      sequence.size(), alternations, huge_kb_at(buffer), huge_kb_at(huge),
      huge_kb_at(small));

  std::vector<double> wall[kArmCount];
  std::vector<double> requests[kArmCount];  // per undisturbed arm
  Ratios program_to_replay;
  Ratios small_to_huge;
  for (int turn = 0; turn < alternations; ++turn) {
    std::vector<ArmKind> order = {kProgram, kReplayHuge};
    if (turn % 2 == 1) std::swap(order[0], order[1]);
    const bool with_small = turn % kAlternationsPerRound == 0;
    if (with_small) {
      // Rotate the slow arm's place too.
      order.insert(order.begin() + (turn / kAlternationsPerRound) % 3,
                   kReplaySmall);
    }
    Arm arms[kArmCount] = {};
    for (ArmKind which : order) {
      const Arm arm = run_arm(which, file, buffer, keys, sequence, huge, small,
                              volume);
      wall[which].push_back(arm.wall);
      if (undisturbed(arm)) {
        requests[which].push_back(arm.requests / transfers_of(arm));
      }
      std::printf(
          "   turn %2d %-20s wall %7.3f s  read %8.1f MiB/s  write %8.1f "
          "MiB/s  requests/transfer %.3f  busiest device MiB/transfer %.3f  "
          "user %ld ticks%s\n",
          turn + 1, kArmNames[which], arm.wall, read_speed(arm),
          write_speed(arm), arm.requests / transfers_of(arm),
          arm.mib / transfers_of(arm), arm.user_ticks,
          undisturbed(arm) ? "" : "  (disturbed)");
      std::fflush(stdout);
      arms[which] = arm;
    }
    add_ratios(arms[kProgram], arms[kReplayHuge], &program_to_replay);
    if (with_small) {
      add_ratios(arms[kReplaySmall], arms[kReplayHuge], &small_to_huge);
    }
  }
  platform::CloseHandle(file);

  rows->push_back(
      shown("1 sort wall, program (s)", wall[kProgram], alternations));
  rows->push_back(shown("1 sort wall, bare replay, huge pages (s)",
                        wall[kReplayHuge], alternations));
  rows->push_back(judged("1 program / bare replay, wall",
                         program_to_replay.wall, alternations,
                         at_most(kSortWallRatioMax)));
  rows->push_back(shown("1 requests per transfer, program",
                        requests[kProgram], alternations));
  rows->push_back(shown("1 requests per transfer, replay huge pages",
                        requests[kReplayHuge], alternations));
  rows->push_back(judged("1 program / replay, device requests",
                         program_to_replay.requests, alternations,
                         at_most(kRequestsRatioMax)));
  rows->push_back(judged("1 program / replay, read MiB/s per transfer",
                         program_to_replay.read, alternations,
                         between(kSpeedRatioLow, kSpeedRatioHigh)));
  rows->push_back(judged("1 program / replay, write MiB/s per transfer",
                         program_to_replay.write, alternations,
                         between(kSpeedRatioLow, kSpeedRatioHigh)));
  // What huge pages are worth to the same transfers.
  rows->push_back(shown("1 replay 4 KiB pages / huge pages, wall",
                        small_to_huge.wall, rounds));
  rows->push_back(shown("1 replay 4 KiB pages / huge pages, read MiB/s",
                        small_to_huge.read, rounds));
  rows->push_back(shown("1 replay 4 KiB pages / huge pages, write MiB/s",
                        small_to_huge.write, rounds));
  rows->push_back(shown("1 requests per transfer, replay 4 KiB pages",
                        requests[kReplaySmall], rounds));
}
