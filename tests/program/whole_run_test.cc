// One whole run of the real binary with the real constants, in a scratch
// directory on the build volume (tmpfs would measure memory). Output goes
// to a terminal so that each line arrives when it is printed: the moments
// the lines arrive bound the test time the report may claim. The sanitizer
// builds run this same test, so it stays a single run.
#include <gtest/gtest.h>

#include <ctime>
#include <iostream>
#include <string>

#include "support/run_output.h"
#include "support/subprocess.h"

namespace {

// Generous limits: under ThreadSanitizer a run takes several times longer.
constexpr double kPhaseLimitSeconds = 600;

class EndToEnd : public support::ScratchDirectory {};

TEST_F(EndToEnd, WholeRunReportsConsistentFiguresAndLeavesNothing) {
  support::Launch launch;
  launch.directory = dir_;
  launch.output = support::Output::kTerminal;
  launch.environment = {support::kOddZone};

  const std::time_t wall_before = std::time(nullptr);
  const double spawned = support::monotonic_seconds();
  support::Child child = support::spawn(launch);
  ASSERT_GT(child.pid, 0);
  std::string seen;
  const bool started = support::read_until(child, "Starting the test\r\n",
                                           kPhaseLimitSeconds, &seen);
  const double timed_phase_seen = support::monotonic_seconds();
  const std::time_t wall_started = std::time(nullptr);
  const bool finished = started && support::read_until(
                                       child, "Test finished\r\n",
                                       kPhaseLimitSeconds, &seen);
  const double finished_seen = support::monotonic_seconds();
  const support::Outcome outcome =
      support::finish(child, kPhaseLimitSeconds, seen);
  const double ended = support::monotonic_seconds();

  ASSERT_TRUE(started) << "no timed phase; output so far:\n" << outcome.output;
  ASSERT_TRUE(finished) << "timed phase did not end; output:\n"
                        << outcome.output;
  ASSERT_TRUE(outcome.exited) << support::describe(outcome);
  EXPECT_EQ(outcome.exit_code, 0) << outcome.output;

  // For the log: the run, and the timed phase as seen from outside.
  const double phase_seen = finished_seen - timed_phase_seen;
  std::cout << outcome.output << "timed phase seen: " << phase_seen
            << " s; whole run: " << ended - spawned << " s\n";

  support::ReportFigures report;
  ASSERT_TRUE(support::parse_clean_run(outcome.output, &report))
      << outcome.output;

  // The start time is the local time of day, read between the launch and
  // the line's arrival.
  const long late_by =
      support::start_time_lateness(outcome.output, wall_before);
  EXPECT_GE(late_by, 0);
  EXPECT_LE(late_by, static_cast<long>(wall_started - wall_before) + 1)
      << "printed start time is not the local time in " << support::kOddZone;

  // The test time is the timed phase truncated to whole seconds; the phase
  // lies between the two lines, give or take the moment each was read.
  EXPECT_LE(static_cast<double>(report.test_seconds), phase_seen + 0.5);
  EXPECT_GE(static_cast<double>(report.test_seconds), phase_seen - 1.5);
  EXPECT_LE(static_cast<double>(report.test_seconds), ended - spawned);

  // Each worker moves one block at a time, so the four workers' summed
  // transfer times cannot exceed four times the timed phase.
  EXPECT_GT(report.read_seconds, 0.0);
  EXPECT_GT(report.write_seconds, 0.0);
  EXPECT_LE(report.read_seconds + report.write_seconds,
            4 * (phase_seen + 0.5));

  support::expect_sort_counts(report.reads, report.writes);

  EXPECT_TRUE(support::list_dir(dir_).empty());
}

}  // namespace
