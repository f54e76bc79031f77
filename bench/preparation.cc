// Benchmark 2: the program's preparation of four scratch files at once
// against four threads doing the same work with bare system calls: a pool
// of generator bytes, then for every block a 1 MiB window of it copied
// into an aligned fill buffer and written with O_DIRECT. Each arm runs in
// a child process of its own, so that both count their user CPU from the
// same start, and the two are compared within each alternation: the wall
// times over the alternations in which no device under the directory moved
// more than the arms' own writes, the user CPU over all of them (other
// traffic makes an arm wait, not work). Then whole runs of the workers:
// how much of each worker's own span its timed transfers cover.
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
#include <vector>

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
  std::vector<double> coverage;  // each worker's timed transfers / its own span
};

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
    fail(std::string(mode) + " run failed:\n" + run.output);
  }
  return run;
}

// One value per worker a round is what the fewest rounds allowed count on.
static_assert(kWorkerCount >= kFewestValuesPerRound,
              "a round of the workers gives fewer values than assumed");

// The kWorkerCount numbers after "coverage" in the workers' line.
std::vector<double> coverage_of(const std::string& out) {
  std::vector<double> coverage;
  const std::size_t at = out.find(" coverage ");
  if (at == std::string::npos) fail("no coverage in the workers' output");
  const char* next = out.c_str() + at + std::strlen(" coverage ");
  for (int i = 0; i < kWorkerCount; ++i) {
    char* end = nullptr;
    coverage.push_back(std::strtod(next, &end));
    if (end == next) fail("a worker's coverage missing from the output");
    next = end;
  }
  return coverage;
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
              number_after(out, "timed_transfers "),
          coverage_of(out)};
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
  if (fd < 0) fail_with_reason("bare writer: open");
  for (int block = 0; block < kBlockCount; ++block) {
    std::memcpy(fill, pool + draw() % kBlockSize, kBlockSize);
    if (pwrite(fd, fill, kBlockSize, static_cast<off_t>(block) * kBlockSize) !=
        kBlockSize) {
      fail_with_reason("bare writer: pwrite");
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
  std::vector<double> user_ratio;  // program / bare, per alternation
  std::vector<double> program_user;
  std::vector<double> bare_user;
  for (int turn = 0; turn < alternations; ++turn) {
    Preparation arms[2];
    for (int step = 0; step < 2; ++step) {
      const int which = (turn + step) % 2;  // 0 the program, 1 bare
      arms[which] = preparation_of(
          child_run(self, which == 0 ? "--prepare" : "--bare-writers").output);
      std::printf("   turn %2d %-16s prepare %6.3f s  user %3.0f ticks  "
                  "busiest device MiB/write %.3f%s\n",
                  turn + 1, which == 0 ? "program workers" : "bare writers",
                  arms[which].seconds, arms[which].user_ticks,
                  arms[which].device_mib_per_write,
                  arms[which].device_mib_per_write <= kOwnTrafficOnly
                      ? ""
                      : "  (disturbed)");
      std::fflush(stdout);
    }
    prepare.push_back(arms[0].seconds);
    bare.push_back(arms[1].seconds);
    program_user.push_back(arms[0].user_ticks);
    bare_user.push_back(arms[1].user_ticks);
    user_ratio.push_back(arms[0].user_ticks / arms[1].user_ticks);
    if (arms[0].device_mib_per_write <= kOwnTrafficOnly &&
        arms[1].device_mib_per_write <= kOwnTrafficOnly) {
      ratio.push_back(arms[0].seconds / arms[1].seconds);
    }
  }

  // Whole runs of the workers, for the summed times of the timed phase.
  std::vector<double> four_streams;
  std::vector<double> coverage;
  std::vector<double> prepare_requests;
  std::vector<double> timed_requests;
  for (int round = 0; round < rounds; ++round) {
    const Figures figures = program_round(self);
    four_streams.push_back((figures.read_seconds + figures.write_seconds) /
                           (kWorkerCount * figures.timed));
    coverage.insert(coverage.end(), figures.coverage.begin(),
                    figures.coverage.end());
    prepare_requests.push_back(figures.prepare_requests_per_write);
    timed_requests.push_back(figures.timed_requests_per_transfer);
    std::printf(
        "   round %d program workers: prepare %6.3f s (requests/write %.3f, "
        "busiest device MiB/write %.3f)  timed phase %7.3f s  read %.3f s + "
        "write %.3f s = %.4f of 4 streams, %.4f of the workers' own spans  "
        "requests/transfer %.3f  busiest device MiB/transfer %.3f\n",
        round + 1, figures.prepare, figures.prepare_requests_per_write,
        figures.prepare_device_mib_per_write, figures.timed,
        figures.read_seconds, figures.write_seconds, four_streams.back(),
        (figures.read_seconds + figures.write_seconds) / figures.busy,
        figures.timed_requests_per_transfer,
        figures.timed_device_mib_per_transfer);
    std::fflush(stdout);
  }

  const std::string tick =
      " (" + std::to_string(1000 / ticks_per_second()) + " ms ticks)";
  rows->push_back(shown("2 preparation, program (s)", prepare, alternations));
  rows->push_back(shown("2 preparation, bare writers (s)", bare, alternations));
  rows->push_back(judged("2 program / bare, preparation", ratio, alternations,
                         at_most(kPreparationRatioMax)));
  rows->push_back(shown("2 user CPU, program" + tick, program_user,
                        alternations));
  rows->push_back(shown("2 user CPU, bare writers" + tick, bare_user,
                        alternations));
  rows->push_back(judged("2 program / bare, user CPU", user_ratio,
                         alternations, at_most(kPreparationUserRatioMax)));
  rows->push_back(
      shown("2 requests per fill write, program", prepare_requests, rounds));
  rows->push_back(shown("2 requests per timed transfer, 4 workers",
                        timed_requests, rounds));
  rows->push_back(shown("2 (read s + write s) / (4 x timed wall)",
                        four_streams, rounds));
  rows->push_back(judged("2 a worker's timed transfers / its own span",
                         coverage, rounds * kWorkerCount,
                         between(kCoverageLow, kCoverageHigh)));
}
