// What the real binary prints, checked line for line: the lines every run
// opens with, a run that got through its timed phase (clean or with failed
// transfers) and its report, and a run aborted before the timed phase.
#ifndef QUILLAVERDIN_TESTS_SUPPORT_RUN_OUTPUT_H
#define QUILLAVERDIN_TESTS_SUPPORT_RUN_OUTPUT_H

#include <cstddef>
#include <ctime>
#include <string>
#include <vector>

namespace support {

// A zone no CI machine is in, with minutes, so that printing UTC or getting
// the offset's sign or minutes wrong shows: an entry for a launch's
// environment.
constexpr const char* kOddZone = "TZ=<+0517>-05:17";

// How many seconds after launched (the wall clock before the start) the
// start time the output prints lies, read as the time of day in kOddZone:
// between 0 and the seconds until the line was printed when the program
// prints its local time. -1 when the output has no start time.
long start_time_lateness(const std::string& output, std::time_t launched);

// The lines of output without their CR LF. A line feed without its carriage
// return, or text after the last line end, fails the calling test.
std::vector<std::string> crlf_lines(const std::string& output);

// Regexes (POSIX extended, whole line) for the lines every run opens with: the
// banner, the settings and the start time, each block with its blank line.
std::vector<std::string> opening_patterns();
// The opening, then thread creation up to the waiting line: everything a
// run prints while its workers prepare their files.
std::vector<std::string> preparation_patterns();
// Those, then "Done" up to "Starting the test": everything a run prints
// before its timed phase.
std::vector<std::string> started_patterns();

// True when lines[from ...] match patterns one for one; otherwise fails
// the calling test, naming the first line that differs.
bool expect_lines_match(const std::vector<std::string>& lines,
                        std::size_t from,
                        const std::vector<std::string>& patterns);

struct ReportFigures {
  long long test_seconds = -1;
  long long reads = -1;
  double read_seconds = -1;
  long long writes = -1;
  double write_seconds = -1;
  double read_speed = -1;
  double write_speed = -1;
};

// Checks that output is a run that got through its timed phase, line for
// line in the exact layout: everything a run prints before that phase, the
// failure lines of its transfers (each followed by its empty line), then
// "Test finished", the report and "Finished". Each speed must follow from
// its count and time as printed; a kind of transfer that never succeeded
// must show no time (its speed, 0 / 0, is left alone). Fills *figures and
// *failures (the failure lines in order) as far as it got; false (with
// failures added) otherwise.
bool parse_finished_run(const std::string& output, ReportFigures* figures,
                        std::vector<std::string>* failures);

// Takes the failure lines that start with prefix ("ReadFile failed: ", say)
// out of *lines and returns how many there were. Each must read prefix and
// reason; the first that does not fails the calling test, with the number
// of such lines.
long long take_failure_lines(std::vector<std::string>* lines,
                             const std::string& prefix,
                             const std::string& reason);

// The same for a run without a single failure line.
bool parse_clean_run(const std::string& output, ReportFigures* figures);

// Checks attempted transfer counts (failed ones included) against the block
// sort's shape: every swap writes two blocks, and a partition of m blocks
// reads m more blocks than it writes, at least 256 per worker for its first
// partition and at most 256 + 255 + ... + 2 for the worst pivots.
void expect_sort_counts(long long reads, long long writes);

struct AbortedRun {
  int unstarted = 0;  // workers whose thread could not be created
  int panics = 0;     // workers that failed their preparation
};

// An aborted run: the opening exactly as every run prints it; each
// worker's "Creating thread" line, followed, for a worker whose thread
// could not be created, by "CreateThread failed: " and start_reason with
// its empty line; the waiting line; and the abort line, counting the
// workers kept out and saying why. The panic lines of the workers that
// failed their preparation ("Panic! " and panic_reason, each followed by
// its empty line) may come anywhere after the first "Creating thread" line.
// Returns what the output showed of each.
AbortedRun expect_aborted_run(const std::string& output,
                              const std::string& panic_reason,
                              const std::string& start_reason = "");

}  // namespace support

#endif  // QUILLAVERDIN_TESTS_SUPPORT_RUN_OUTPUT_H
