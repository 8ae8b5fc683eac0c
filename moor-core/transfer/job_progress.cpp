/*
 * Packs one progress report into an update, copying phase and unit so that it does not depend on
 * the caller's string views.
 */
#include "moor-core/transfer/job_progress.h"

namespace moor {

void report_job_progress(JobProgressSink& sink, std::uint64_t value, std::optional<std::uint64_t> total,
                         std::string_view phase, std::string_view unit, bool amounts_in_mib) {
  sink.report(JobProgressUpdate{value, total, std::string(phase), std::string(unit), amounts_in_mib});
}

}  // namespace moor
