// Runs the benchmarks from the current directory (which must be on the
// volume to measure) and prints one table of their figures and targets,
// then one verdict line.
//
//   quillaverdin_bench [--rounds N] [--only DIGITS] [--binary PATH]
//     N: rounds per benchmark, 1 to 1000 (default 5). Benchmarks 1 and 2
//        alternate their arms 8 times a round, and make at least 4 values
//        a round for each figure they judge; a verdict needs 10, so with
//        either of them N starts at 3.
//     DIGITS: which benchmarks, any of 1 2 3 (default 123)
//     PATH: the binary benchmark 3 runs
//   quillaverdin_bench --workers        (used by benchmark 2)
//   quillaverdin_bench --prepare        (used by benchmark 2)
//   quillaverdin_bench --bare-writers   (used by benchmark 2)
//   quillaverdin_bench --launch BINARY  (used by benchmark 3)
//
// Each figure over alternations or runs is judged by the bootstrap 95 %
// interval of its median: met when the interval lies within the target,
// missed when it lies wholly outside, not resolved when it straddles a
// bound (or too few alternations were undisturbed). Peak memory is judged
// by its largest value. Exit status:
//   0  every target met
//   1  a target missed
//   2  a bad command line, or a directory that cannot be measured (in
//      memory, or with no block device under it)
//   3  none missed, but at least one not resolved: the machine was too
//      noisy to tell
//   4  the benchmark itself failed (its reason on standard error)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benches.h"
#include "command_line.h"
#include "exit_statuses.h"

namespace {

int usage(const std::string& why) {
  std::fprintf(stderr,
               "bench: %s\n"
               "usage: quillaverdin_bench [--rounds N] [--only DIGITS] "
               "[--binary PATH]\n"
               "  N: rounds, a whole number from 1 to 1000 (from %d with "
               "benchmark 1 or 2); DIGITS: benchmarks to run, any of %s\n",
               why.c_str(), fewest_rounds(), kBenchmarks);
  return kExitUsage;
}

std::string self_path() {
  char path[4096] = {};
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  return length > 0 ? std::string(path, static_cast<std::size_t>(length)) : "";
}

// Runs binary as a child of this small, freshly started process and prints
// its resource use after its output. A child's peak resident set counts
// the image it was forked from, so the large benchmark process must not be
// the one that forks the measured run.
int launch(const char* binary) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid < 0) return 126;
  if (pid == 0) {
    execl(binary, binary, static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  while (wait4(pid, &status, 0, &usage) < 0) {
    if (errno != EINTR) return 126;
  }
  std::printf("launch: maxrss_kb %ld user_ticks %ld system_ticks %ld\n",
              usage.ru_maxrss, ticks_of(usage.ru_utime),
              ticks_of(usage.ru_stime));
  return WIFEXITED(status) ? WEXITSTATUS(status) : 125;
}

// The current directory's full path, for messages that name it.
std::string current_directory() {
  char path[4096] = {};
  return getcwd(path, sizeof path) != nullptr ? path : ".";
}

// The volume under the current directory, for a child that counts its
// traffic.
Volume child_volume() {
  Volume volume = volume_of(".");
  if (!volume.error.empty()) fail(volume.error);
  return volume;
}

void print_machine(const Volume& volume) {
  std::printf("Devices watched for other traffic:\n");
  for (const Device& device : volume.devices) {
    const double size_gib =
        std::atof(read_line(device.sys + "/size").c_str()) * 512.0 /
        (1u << 30);
    std::printf("  %s (%u:%u), %.0f GiB, rotational %s, scheduler %s: %s\n",
                device.name.c_str(), device.major, device.minor, size_gib,
                read_line(queue_of(device) + "/rotational").c_str(),
                trimmed(read_line(queue_of(device) + "/scheduler")).c_str(),
                device.relation.c_str());
  }
  const std::string queue = queue_of(volume.devices.front());
  std::printf("%s: max_segments %s, max_sectors_kb %s, logical block %s "
              "bytes\n",
              volume.devices.front().name.c_str(),
              read_line(queue + "/max_segments").c_str(),
              read_line(queue + "/max_sectors_kb").c_str(),
              read_line(queue + "/logical_block_size").c_str());
  std::printf("Transparent huge pages: %s (defrag: %s); %ld CPUs online\n\n",
              read_line("/sys/kernel/mm/transparent_hugepage/enabled").c_str(),
              read_line("/sys/kernel/mm/transparent_hugepage/defrag").c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 2 && std::strcmp(argv[1], "--workers") == 0) {
    return run_workers_once(child_volume(), false);
  }
  if (argc == 2 && std::strcmp(argv[1], "--prepare") == 0) {
    return run_workers_once(child_volume(), true);
  }
  if (argc == 2 && std::strcmp(argv[1], "--bare-writers") == 0) {
    return run_bare_writers(child_volume());
  }
  if (argc == 3 && std::strcmp(argv[1], "--launch") == 0) return launch(argv[2]);
  Options options{kDefaultRounds, kBenchmarks, QUILLAVERDIN_BINARY};
  const std::string refused = parse_options(argc, argv, &options);
  if (!refused.empty()) return usage(refused);
  if (on_memory_file_system()) {
    std::fprintf(stderr, "bench: the current directory is in memory "
                         "(tmpfs); run it on the disk to measure\n");
    return kExitUsage;
  }
  const Volume volume = volume_of(current_directory());
  if (!volume.error.empty()) {
    std::fprintf(stderr, "bench: %s\n", volume.error.c_str());
    return kExitUsage;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  print_machine(volume);

  Rows rows;
  if (options.only.find('1') != std::string::npos) {
    bench_sort_replay(options.rounds, volume, &rows);
  }
  if (options.only.find('2') != std::string::npos) {
    std::printf("2. preparation, and the summed times of the timed phase\n");
    bench_preparation(options.rounds, self_path(), &rows);
  }
  if (options.only.find('3') != std::string::npos) {
    std::printf("3. whole runs of %s\n", options.binary.c_str());
    bench_whole_run(options.rounds, self_path(), options.binary, &rows);
  }
  print_table(rows);
  std::printf("\n%s\n", verdict_line(rows).c_str());
  return exit_status(rows);
}
