// Benchmark 2: the program's preparation of four scratch files at once
// against four threads doing the same work with bare system calls: a pool
// of generator bytes, then for every block a 1 MiB window of it copied
// into an aligned fill buffer and written with O_DIRECT. Each arm runs in
// a child process of its own, so that both count their user CPU from the
// same start, and the two are compared within each round, over the rounds
// in which the device moved nothing but the arms' own writes. From the
// same program runs: how much of the timed phase the report's summed
// transfer times cover.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "benches.h"
#include "targets.h"
#include "disk_test.h"

namespace {


struct Figures {
  double prepare;
  double timed;
  double read_seconds;  // from the program's report
  double write_seconds;
  double prepare_requests_per_write;
  double prepare_device_mib_per_write;
  double timed_requests_per_transfer;
  double busy;  // each worker's own span from the start signal to its end, summed
  double timed_device_mib_per_transfer;  // above 1: other users' traffic
};

// Alternations of the preparation alone: this many per round.
constexpr int kAlternationsPerRound = 4;

// What either arm's child prints of its preparation (print_preparation).
struct Preparation {
  double seconds;
  double user_ticks;
  double device_mib_per_write;  // above 1: other users' traffic
};

Preparation preparation_of(const std::string& out) {
  return {number_after(out, "bench: prepare "),
          number_after(out, "prepare_user_ticks "),
          number_after(out, "prepare_device_mib ") /
              number_after(out, "prepare_transfers ")};
}

ChildRun child_run(const std::string& self, const char* mode) {
  const ChildRun run = run_child({self, mode}, false);
  if (run.status != 0) {
    std::fprintf(stderr, "bench: %s run failed:\n%s", mode, run.output.c_str());
    std::exit(1);
  }
  return run;
}

Figures program_round(const std::string& self) {
  const std::string out = child_run(self, "--workers").output;
  return {number_after(out, "bench: prepare "),
          number_after(out, " timed "),
          number_after(out, "total read time:"),
          number_after(out, "total write time:"),
          number_after(out, "prepare_requests ") /
              number_after(out, "prepare_transfers "),
          number_after(out, "prepare_device_mib ") /
              number_after(out, "prepare_transfers "),
          number_after(out, "timed_requests ") /
              number_after(out, "timed_transfers "),
          number_after(out, " busy "),
          number_after(out, "timed_device_mib ") /
              number_after(out, "timed_transfers ")};
}

[[noreturn]] void die(const char* what) {
  std::fprintf(stderr, "bench: bare writer: %s: %s\n", what,
               std::strerror(errno));
  std::exit(1);
}

// A nameless file in the current directory, as the program makes it, or a
// named one unlinked at once where the file system has no nameless files.
int open_scratch(int index) {
  int fd = open(".", O_RDWR | O_TMPFILE | O_EXCL | O_DIRECT | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR)) return fd;
  const std::string name = "bare-writer-" + std::to_string(index);
  fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_DIRECT | O_CLOEXEC,
            0600);
  if (fd >= 0) unlink(name.c_str());
  return fd;
}

// One worker's preparation without the program: the same generator
// (state * 214013 + 2531011, bits 16 to 30), one draw per pool byte and one
// per block for its window, the same copy into the fill buffer, the same
// uncached writes. The generator is this writer's own, where the program's
// workers share one; each reserves its pool's draws in one step, so the
// work per byte is the same.
void write_file_bare(int index, int* fd_out) {
  unsigned char* const buffer = map_buffer(kWorkerBufferSize, true);
  unsigned char* const pool = buffer;
  unsigned char* const fill = buffer + kPoolSize;
  std::uint32_t state = 1u + static_cast<std::uint32_t>(index);
  auto draw = [&state] {
    state = state * 214013u + 2531011u;
    return static_cast<int>((state >> 16) & 0x7FFFu);
  };
  for (std::uint32_t i = 0; i < kPoolSize; ++i) {
    pool[i] = static_cast<unsigned char>(draw());
  }
  const int fd = open_scratch(index);
  if (fd < 0) die("open");
  for (int block = 0; block < kBlockCount; ++block) {
    std::memcpy(fill, pool + draw() % kBlockSize, kBlockSize);
    if (pwrite(fd, fill, kBlockSize, static_cast<off_t>(block) * kBlockSize) !=
        kBlockSize) {
      die("pwrite");
    }
  }
  *fd_out = fd;
}

}  // namespace

void print_preparation(double seconds, long user, double device_mib) {
  std::printf("bench: prepare %.6f prepare_user_ticks %ld prepare_device_mib "
              "%.0f prepare_transfers %d\n",
              seconds, user, device_mib, kWorkerCount * kBlockCount);
}

// The child side of the bare arm: four writers started together; the time
// runs from before the first thread starts until the last file is
// written, and the files stay open until then, as the workers' do.
int run_bare_writers(const Volume& volume) {
  const Counters before = read_counters(volume);
  int fds[kWorkerCount] = {};
  std::thread writers[kWorkerCount];
  const double start = now_seconds();
  for (int i = 0; i < kWorkerCount; ++i) {
    writers[i] = std::thread(write_file_bare, i, &fds[i]);
  }
  for (auto& writer : writers) writer.join();
  const double took = now_seconds() - start;
  const long user = user_ticks();
  const double device_mib = busiest_mib_between(before, read_counters(volume));
  for (int fd : fds) close(fd);
  print_preparation(took, user, device_mib);
  return 0;
}

void bench_preparation(int rounds, const std::string& self, Rows* rows) {
  // The preparations alone, alternated.
  const int alternations = rounds * kAlternationsPerRound;
  std::printf("   %d alternations of the preparation alone\n", alternations);
  std::vector<double> prepare;
  std::vector<double> bare;
  std::vector<double> ratio;  // program / bare, per undisturbed alternation
  double program_user = 0.0;  // ticks, summed over the alternations
  double bare_user = 0.0;
  for (int turn = 0; turn < alternations; ++turn) {
    Preparation arms[2];
    for (int step = 0; step < 2; ++step) {
      const int which = (turn + step) % 2;  // 0 the program, 1 bare
      arms[which] = preparation_of(
          child_run(self, which == 0 ? "--prepare" : "--bare-writers").output);
      std::printf("   turn %2d %-16s prepare %6.3f s  user %3.0f ticks  "
                  "device MiB/write %.3f\n",
                  turn + 1, which == 0 ? "program workers" : "bare writers",
                  arms[which].seconds, arms[which].user_ticks,
                  arms[which].device_mib_per_write);
      std::fflush(stdout);
    }
    prepare.push_back(arms[0].seconds);
    bare.push_back(arms[1].seconds);
    program_user += arms[0].user_ticks;
    bare_user += arms[1].user_ticks;
    if (arms[0].device_mib_per_write <= kOwnTrafficOnly &&
        arms[1].device_mib_per_write <= kOwnTrafficOnly) {
      ratio.push_back(arms[0].seconds / arms[1].seconds);
    }
  }

  // Whole runs of the workers, for the summed times of the timed phase.
  std::vector<double> coverage;
  std::vector<double> own_coverage;
  std::vector<double> prepare_requests;
  std::vector<double> timed_requests;
  for (int round = 0; round < rounds; ++round) {
    const Figures figures = program_round(self);
    coverage.push_back((figures.read_seconds + figures.write_seconds) /
                       (kWorkerCount * figures.timed));
    own_coverage.push_back((figures.read_seconds + figures.write_seconds) /
                           figures.busy);
    prepare_requests.push_back(figures.prepare_requests_per_write);
    timed_requests.push_back(figures.timed_requests_per_transfer);
    std::printf(
        "   round %d program workers: prepare %6.3f s (requests/write %.3f, "
        "device MiB/write %.3f)  timed phase %7.3f s  read %.3f s + write "
        "%.3f s = %.4f of 4 streams, %.4f of the workers' own spans  "
        "requests/transfer %.3f  device MiB/transfer %.3f\n",
        round + 1, figures.prepare, figures.prepare_requests_per_write,
        figures.prepare_device_mib_per_write, figures.timed,
        figures.read_seconds, figures.write_seconds, coverage.back(),
        own_coverage.back(), figures.timed_requests_per_transfer,
        figures.timed_device_mib_per_transfer);
    std::fflush(stdout);
  }

  const std::string tick =
      " (" + std::to_string(1000 / ticks_per_second()) + " ms ticks, summed)";
  rows->push_back(shown("2 preparation, program (s)", median(prepare)));
  rows->push_back(shown("2 preparation, bare writers (s)", median(bare)));
  rows->push_back(at_least("2 alternations undisturbed (of " +
                               std::to_string(alternations) + ")",
                           static_cast<double>(ratio.size()),
                           kUndisturbedAlternationsMin));
  rows->push_back(at_most("2 program / bare, preparation", median(ratio),
                          kPreparationRatioMax));
  rows->push_back(shown("2 user CPU, program" + tick, program_user));
  rows->push_back(shown("2 user CPU, bare writers" + tick, bare_user));
  rows->push_back(at_most("2 program / bare, user CPU",
                          program_user / bare_user, kPreparationUserRatioMax));
  rows->push_back(
      shown("2 requests per fill write, program", median(prepare_requests)));
  rows->push_back(shown("2 requests per timed transfer, 4 workers",
                        median(timed_requests)));
  rows->push_back(shown("2 (read s + write s) / (4 x timed wall)",
                        median(coverage)));
  rows->push_back(between("2 (read s + write s) / workers' own timed spans",
                          median(own_coverage), kCoverageLow, kCoverageHigh));
}
