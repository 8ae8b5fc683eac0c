#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "moor-core/json/record.h"
#include "moor-core/records/stored_kind.h"

namespace moor {

// The kind of an event. Transfers end "completed", "skipped", "stopped" or
// "failed" after "started" and any "progress"; a job-level event may also be
// a "warning" (a failure that does not stop the job) or a "retry" notice. A
// logged event of any other status reads as Unknown and is written back as
// read.
enum class EventStatus : std::uint8_t {
  Started,
  Progress,
  Completed,
  Skipped,
  Stopped,
  Failed,
  Warning,
  Retry,
  Unknown
};

constexpr auto kind_names(EventStatus) {
  return std::array<std::pair<EventStatus, std::string_view>, 8>{{{EventStatus::Started, "started"},
                                                                  {EventStatus::Progress, "progress"},
                                                                  {EventStatus::Completed, "completed"},
                                                                  {EventStatus::Skipped, "skipped"},
                                                                  {EventStatus::Stopped, "stopped"},
                                                                  {EventStatus::Failed, "failed"},
                                                                  {EventStatus::Warning, "warning"},
                                                                  {EventStatus::Retry, "retry"}}};
}

// One event of a job: the start, progress or end of one transfer, or a
// job-level event (started, progress, warning, retry, stopped, failed,
// completed). Texts are made in the interface language of the thread that
// built the event and stored as they are. A plain value: copy it to keep it.
//
// JSON form (only nested, as the `event` of a job log line): all nine members
// always written in this order, an absent `total` as null; every key but
// `total` is required, also in the array form ("struct Event with 9
// elements"); `index` and `count` are machine-word counts ("usize" in errors).
struct Event {
  std::string phase;  // what is being done, e.g. "Downloading over SFTP"
  std::string path;   // the item concerned; empty for a job-level event
  StoredKind<EventStatus> status;
  std::uint64_t bytes = 0;             // bytes done, as last reported
  std::optional<std::uint64_t> total;  // the expected size, when known
  std::uint64_t index = 0;             // position in the caller's list, from 1
  std::uint64_t count = 0;             // size of the caller's list; 0 while unknown
  std::uint64_t elapsed_ms = 0;        // since the item's start; 0 in "started"
  std::string reason;                  // skip/stop/failure reason or job-level text

  friend bool operator==(const Event&, const Event&) = default;

  static constexpr auto json_record() {
    using namespace json;
    return record<Event>("Event", field("phase", &Event::phase), field("path", &Event::path),
                         field("status", &Event::status), field("bytes", &Event::bytes),
                         field("total", &Event::total), field("index", &Event::index, usize),
                         field("count", &Event::count, usize), field("elapsed_ms", &Event::elapsed_ms),
                         field("reason", &Event::reason));
  }
};

}  // namespace moor
