// Benchmark 2: the program's preparation of four scratch files at once
// against four threads writing the same amount with bare O_DIRECT writes;
// and, from the same runs, how much of the timed phase the report's summed
// transfer times cover.
#include <fcntl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "benches.h"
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
};

Figures program_round(const std::string& self) {
  const ChildRun run = run_child({self, "--workers"}, false);
  if (run.status != 0) {
    std::fprintf(stderr, "bench: worker run failed:\n%s", run.output.c_str());
    std::exit(1);
  }
  const std::string& out = run.output;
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

void write_file_bare(int index, unsigned char* buffer, int* fd_out) {
  const std::string name = "bare-writer-" + std::to_string(index);
  const int fd = open(name.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_DIRECT |
                                        O_CLOEXEC, 0600);
  if (fd < 0) {
    std::perror("bench: open");
    std::exit(1);
  }
  unlink(name.c_str());
  for (int block = 0; block < kBlockCount; ++block) {
    if (pwrite(fd, buffer, kBlockSize,
               static_cast<off_t>(block) * kBlockSize) != kBlockSize) {
      std::perror("bench: pwrite");
      std::exit(1);
    }
  }
  *fd_out = fd;
}

// Four writers, each with its own huge-page buffer, started together; the
// time runs from before the first thread starts until the last file is
// written.
double bare_round() {
  unsigned char* buffers[kWorkerCount];
  for (auto& buffer : buffers) buffer = map_buffer(kBlockSize, true);
  int fds[kWorkerCount] = {};
  std::thread writers[kWorkerCount];
  const double start = now_seconds();
  for (int i = 0; i < kWorkerCount; ++i) {
    writers[i] = std::thread(write_file_bare, i, buffers[i], &fds[i]);
  }
  for (auto& writer : writers) writer.join();
  const double took = now_seconds() - start;
  for (int fd : fds) close(fd);
  return took;
}

}  // namespace

void bench_preparation(int rounds, const std::string& self, Rows* rows) {
  std::vector<double> prepare;
  std::vector<double> bare;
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
        coverage.push_back((figures.read_seconds + figures.write_seconds) /
                           (kWorkerCount * figures.timed));
        own_coverage.push_back((figures.read_seconds + figures.write_seconds) /
                               figures.busy);
        prepare_requests.push_back(figures.prepare_requests_per_write);
        timed_requests.push_back(figures.timed_requests_per_transfer);
        std::printf(
            "   round %d program workers: prepare %6.3f s (requests/write "
            "%.3f, device MiB/write %.3f)  timed phase %7.3f s  read %.3f s + write %.3f s = %.4f "
            "of 4 streams, %.4f of the workers' own spans  requests/transfer "
            "%.3f  device MiB/transfer %.3f\n",
            round + 1, figures.prepare, figures.prepare_requests_per_write,
            figures.prepare_device_mib_per_write, figures.timed, figures.read_seconds, figures.write_seconds,
            coverage.back(), own_coverage.back(),
            figures.timed_requests_per_transfer,
            figures.timed_device_mib_per_transfer);
      } else {
        bare.push_back(bare_round());
        std::printf("   round %d bare writers:     prepare %6.3f s\n",
                    round + 1, bare.back());
      }
      std::fflush(stdout);
    }
  }
  const double ratio = median(prepare) / median(bare);
  rows->push_back(shown("2 preparation, program (s)", median(prepare)));
  rows->push_back(shown("2 preparation, bare writers (s)", median(bare)));
  rows->push_back(at_most("2 program / bare, preparation", ratio, 1.10));
  rows->push_back(
      shown("2 requests per fill write, program", median(prepare_requests)));
  rows->push_back(shown("2 requests per timed transfer, 4 workers",
                        median(timed_requests)));
  rows->push_back(between("4 (read s + write s) / (4 x timed wall)",
                          median(coverage), 0.95, 1.0));
  rows->push_back(shown("4 (read s + write s) / workers' own timed spans",
                        median(own_coverage)));
}
