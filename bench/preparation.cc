// Benchmark 2: the program's preparation of four scratch files at once
// against four threads doing the same work with bare system calls: a pool
// of generator bytes, then for every block a 1 MiB window of it copied
// into an aligned fill buffer and written with O_DIRECT. Each arm runs in
// a child process of its own, so that both count their user CPU from the
// same start. From the same program runs: how much of the timed phase the
// report's summed transfer times cover.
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
#include "test/disk_test.h"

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
  double prepare_user_ticks;
};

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
              number_after(out, "timed_transfers "),
          number_after(out, "prepare_user_ticks ")};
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

// The child side of the bare arm: four writers started together; the time
// runs from before the first thread starts until the last file is
// written, and the files stay open until then, as the workers' do.
int run_bare_writers() {
  int fds[kWorkerCount] = {};
  std::thread writers[kWorkerCount];
  const double start = now_seconds();
  for (int i = 0; i < kWorkerCount; ++i) {
    writers[i] = std::thread(write_file_bare, i, &fds[i]);
  }
  for (auto& writer : writers) writer.join();
  const double took = now_seconds() - start;
  const long user = user_ticks();
  for (int fd : fds) close(fd);
  std::printf("bench: prepare %.6f prepare_user_ticks %ld\n", took, user);
  return 0;
}

void bench_preparation(int rounds, const std::string& self, Rows* rows) {
  std::vector<double> prepare;
  std::vector<double> bare;
  double program_user = 0.0;  // ticks, summed over the rounds
  double bare_user = 0.0;
  std::vector<double> coverage;
  std::vector<double> own_coverage;
  std::vector<double> prepare_requests;
  std::vector<double> timed_requests;
  for (int round = 0; round < rounds; ++round) {
    // Alternate which arm goes first.
    for (int step = 0; step < 2; ++step) {
      if ((round + step) % 2 == 0) {
        const Figures figures = program_round(self);
        prepare.push_back(figures.prepare);
        program_user += figures.prepare_user_ticks;
        coverage.push_back((figures.read_seconds + figures.write_seconds) /
                           (kWorkerCount * figures.timed));
        own_coverage.push_back((figures.read_seconds + figures.write_seconds) /
                               figures.busy);
        prepare_requests.push_back(figures.prepare_requests_per_write);
        timed_requests.push_back(figures.timed_requests_per_transfer);
        std::printf(
            "   round %d program workers: prepare %6.3f s, user %3.0f ticks "
            "(requests/write %.3f, device MiB/write %.3f)  timed phase "
            "%7.3f s  read %.3f s + write %.3f s = %.4f of 4 streams, %.4f "
            "of the workers' own spans  requests/transfer %.3f  device "
            "MiB/transfer %.3f\n",
            round + 1, figures.prepare, figures.prepare_user_ticks,
            figures.prepare_requests_per_write,
            figures.prepare_device_mib_per_write, figures.timed,
            figures.read_seconds, figures.write_seconds, coverage.back(),
            own_coverage.back(), figures.timed_requests_per_transfer,
            figures.timed_device_mib_per_transfer);
      } else {
        const std::string out = child_run(self, "--bare-writers").output;
        bare.push_back(number_after(out, "bench: prepare "));
        bare_user += number_after(out, "prepare_user_ticks ");
        std::printf("   round %d bare writers:     prepare %6.3f s, user %3.0f "
                    "ticks\n",
                    round + 1, bare.back(),
                    number_after(out, "prepare_user_ticks "));
      }
      std::fflush(stdout);
    }
  }
  const std::string tick = " (ticks of 1/" + std::to_string(ticks_per_second()) +
                           " s, " + std::to_string(rounds) + " rounds)";
  rows->push_back(shown("2 preparation, program (s)", median(prepare)));
  rows->push_back(shown("2 preparation, bare writers (s)", median(bare)));
  rows->push_back(at_most("2 program / bare, preparation",
                          median(prepare) / median(bare),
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
