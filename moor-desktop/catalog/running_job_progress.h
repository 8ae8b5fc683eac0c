#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "moor-core/records/event.h"

namespace moor::desktop {

// One progress record of the running job: what the screens draw and what
// the catalog's progress slot keeps. Texts are in the interface language of
// the thread that built the record.
struct JobProgress {
  std::optional<Event> event;  // the transfer event behind the update, if any
  std::string job_id;
  std::string phase;  // the label of the current step
  std::string unit;   // "files", "MiB" (or the Russian forms), or empty
  std::uint64_t current = 0;
  std::uint64_t total = 0;      // 0 while unknown
  bool total_is_limit = false;  // `total` is a configured limit (a dump's max_megabytes)

  friend bool operator==(const JobProgress&, const JobProgress&) = default;
};

}  // namespace moor::desktop
