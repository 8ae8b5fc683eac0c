#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <variant>

#include "moor-core/base/clock.h"

namespace moor::snapshot {

// One status of the running job, as the task view shows it.
struct JobStatus {
  std::string text;
  std::uint64_t value = 0;
  std::optional<std::uint64_t> total;
  std::string unit;

  friend bool operator==(const JobStatus&, const JobStatus&) = default;
};

// What the job runner hands to the snapshot step for status updates and
// job-log lines. Both instants start as the moment the runner calls the step.
// Used on the job's thread only.
struct SnapshotProgress {
  std::function<void(const JobStatus&)> status;      // the job's progress sink; may be empty
  std::function<void(const std::string&)> log_line;  // a job-log event of status "progress"; may be empty
  MonotonicInstant last_status = monotonic_now();
  MonotonicInstant last_log = monotonic_now();
  bool sftp = false;  // the source kind is "sftp"
};

// Files found so far by the listing.
struct Scanned {
  std::uint64_t files = 0;
};
// Files written so far, out of the total.
struct Copied {
  std::uint64_t files = 0;
  std::uint64_t total = 0;
};
// Files copied so far during an SFTP walk (the total is not known yet).
struct Walked {
  std::uint64_t files = 0;
};
using SnapshotProgressUpdate = std::variant<Scanned, Copied, Walked>;

// Turns an update into status updates (at most every 200 ms while scanning)
// and job-log lines (at most every 5 s while scanning), texts in the calling
// thread's language. Job thread only; never fails.
void report_snapshot_progress(SnapshotProgress& progress, const SnapshotProgressUpdate& update);

}  // namespace moor::snapshot
