#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace moor {

// One event of a job: the start, progress or end of one transfer, or a
// job-level event (started, progress, warning, retry, stopped, failed,
// completed). Texts are made in the interface language of the thread that
// built the event and stored as they are. A plain value: copy it to keep it.
// The JSON form (all nine members always written, an absent `total` as null)
// belongs to the records' codec, which works on this struct unchanged.
struct Event {
  std::string phase;                  // what is being done, e.g. "Downloading over SFTP"
  std::string path;                   // the item concerned; empty for a job-level event
  std::string status;                 // "started", "progress", "completed", "skipped", ...
  std::uint64_t bytes = 0;            // bytes done, as last reported
  std::optional<std::uint64_t> total; // the expected size, when known
  std::uint64_t index = 0;            // position in the caller's list, from 1
  std::uint64_t count = 0;            // size of the caller's list; 0 while unknown
  std::uint64_t elapsed_ms = 0;       // since the item's start; 0 in "started"
  std::string reason;                 // skip/stop/failure reason or job-level text

  friend bool operator==(const Event&, const Event&) = default;
};

}  // namespace moor
