// Runs the benchmarks from the current directory (which must be on the
// volume to measure) and prints one table of their figures and targets.
// Exits 0 when every target is met, 1 when one is missed, 2 on a bad
// command line.
//
//   quillaverdin_bench [--rounds N] [--only DIGITS] [--binary PATH]
//     N: rounds per benchmark, at least 1 (default 5; benchmarks 1 and 2
//        alternate their arms 4 times a round)
//     DIGITS: which benchmarks, any of 1 2 3 (default 123)
//     PATH: the binary benchmark 3 runs
//   quillaverdin_bench --workers        (used by benchmark 2)
//   quillaverdin_bench --prepare        (used by benchmark 2)
//   quillaverdin_bench --bare-writers   (used by benchmark 2)
//   quillaverdin_bench --launch BINARY  (used by benchmark 3)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "benches.h"

namespace {

std::string bound_text(double bound) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", bound);
  return text;
}

}  // namespace

Row shown(const std::string& figure, double value) {
  return {figure, value, "", true};
}

Row at_most(const std::string& figure, double value, double limit) {
  return {figure, value, "<= " + bound_text(limit), value <= limit};
}

Row at_least(const std::string& figure, double value, double limit) {
  return {figure, value, ">= " + bound_text(limit), value >= limit};
}

Row between(const std::string& figure, double value, double low,
            double high) {
  return {figure, value, bound_text(low) + " to " + bound_text(high),
          value >= low && value <= high};
}

namespace {

constexpr int kDefaultRounds = 5;
constexpr char kBenchmarks[] = "123";

int usage() {
  std::fprintf(stderr,
               "usage: quillaverdin_bench [--rounds N] [--only DIGITS] "
               "[--binary PATH]\n"
               "  N: rounds, a whole number from 1; DIGITS: benchmarks to "
               "run, any of %s\n",
               kBenchmarks);
  return 2;
}

// A whole number from 1 up, nothing after it.
bool parse_rounds(const char* text, int* rounds) {
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text, &end, 10);
  if (errno != 0 || end == text || *end != '\0' || value < 1 ||
      value > 1000) {
    return false;
  }
  *rounds = static_cast<int>(value);
  return true;
}

// Non-empty, and every character one of the benchmarks' digits.
bool valid_only(const std::string& only) {
  return !only.empty() &&
         only.find_first_not_of(kBenchmarks) == std::string::npos;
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
  const Volume volume = volume_of(".");
  if (!volume.error.empty()) {
    std::fprintf(stderr, "bench: %s\n", volume.error.c_str());
    std::exit(1);
  }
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
                read_line(queue_of(device) + "/scheduler").c_str(),
                device.relation.c_str());
  }
  const std::string queue = queue_of(volume.devices.front());
  std::printf("%s: max_segments %s, max_sectors_kb %s, logical block %s bytes\n",
              volume.devices.front().name.c_str(),
              read_line(queue + "/max_segments").c_str(),
              read_line(queue + "/max_sectors_kb").c_str(),
              read_line(queue + "/logical_block_size").c_str());
  std::printf("Transparent huge pages: %s (defrag: %s); %ld CPUs online\n\n",
              read_line("/sys/kernel/mm/transparent_hugepage/enabled").c_str(),
              read_line("/sys/kernel/mm/transparent_hugepage/defrag").c_str(),
              sysconf(_SC_NPROCESSORS_ONLN));
}

void print_table(const Rows& rows) {
  std::printf("\n| %-56s | %10s | %-16s | %-6s |\n", "figure", "value",
              "target", "result");
  std::printf("|%s|%s|%s|%s|\n", std::string(58, '-').c_str(),
              std::string(12, '-').c_str(), std::string(18, '-').c_str(),
              std::string(8, '-').c_str());
  for (const Row& row : rows) {
    std::printf("| %-56s | %10.3f | %-16s | %-6s |\n", row.figure.c_str(),
                row.value, row.target.c_str(),
                row.target.empty() ? "" : (row.met ? "met" : "MISSED"));
  }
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
  int rounds = kDefaultRounds;
  std::string only = kBenchmarks;
  std::string binary = QUILLAVERDIN_BINARY;
  for (int i = 1; i < argc; i += 2) {
    if (i + 1 == argc) return usage();
    const char* const value = argv[i + 1];
    if (std::strcmp(argv[i], "--rounds") == 0) {
      if (!parse_rounds(value, &rounds)) return usage();
    } else if (std::strcmp(argv[i], "--only") == 0) {
      only = value;
      if (!valid_only(only)) return usage();
    } else if (std::strcmp(argv[i], "--binary") == 0) {
      binary = value;
    } else {
      return usage();
    }
  }
  if (on_memory_file_system()) {
    std::fprintf(stderr, "bench: the current directory is in memory "
                         "(tmpfs); run it on the disk to measure\n");
    return 2;
  }
  const Volume volume = volume_of(current_directory());
  if (!volume.error.empty()) {
    std::fprintf(stderr, "bench: %s\n", volume.error.c_str());
    return 2;
  }
  setvbuf(stdout, nullptr, _IOLBF, 0);
  print_machine(volume);

  Rows rows;
  if (only.find('1') != std::string::npos) {
    bench_sort_replay(rounds, volume, QUILLAVERDIN_RECORDER, &rows);
  }
  if (only.find('2') != std::string::npos) {
    std::printf("2. preparation, and the summed times of the timed phase\n");
    bench_preparation(rounds, self_path(), &rows);
  }
  if (only.find('3') != std::string::npos) {
    std::printf("3. whole runs of %s\n", binary.c_str());
    bench_whole_run(rounds, self_path(), binary, &rows);
  }
  print_table(rows);
  for (const Row& row : rows) {
    if (!row.target.empty() && !row.met) return 1;
  }
  return 0;
}
