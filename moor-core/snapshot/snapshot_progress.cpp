/*
 * Turns scanning, copying and walking updates into job statuses and log lines. Scanning is held to
 * two independent intervals, measured from the instants kept in SnapshotProgress; copying and
 * walking updates are not throttled. Output for an empty sink is dropped.
 */
#include "moor-core/snapshot/snapshot_progress.h"

#include <chrono>

#include "moor-core/base/text_pair.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::snapshot {
namespace {

constexpr std::chrono::milliseconds kStatusInterval{200};
constexpr std::chrono::seconds kScanLogInterval{5};

void set_status(SnapshotProgress& progress, const TextPair& text, std::uint64_t value,
                std::optional<std::uint64_t> total) {
  if (progress.status) progress.status(JobStatus{text.str(), value, total, texts::kFiles.str()});
}

void log(SnapshotProgress& progress, std::string line) {
  if (progress.log_line) progress.log_line(line);
}

}  // namespace

void report_snapshot_progress(SnapshotProgress& progress, const SnapshotProgressUpdate& update) {
  const MonotonicInstant now = monotonic_now();
  if (const auto* scanned = std::get_if<Scanned>(&update)) {
    // A count of 0 shows at once instead of waiting out the interval. Later counts 100 ms and 250
    // ms after the last status give one status, for the second.
    if (scanned->files == 0 || now - progress.last_status >= kStatusInterval) {
      set_status(progress, texts::kScanningFoldersFilesFound, scanned->files, std::nullopt);
      progress.last_status = now;
    }
    // There is no exception for 0 here, so a scan that ends within 5 s of the initial last_log
    // writes no line.
    if (now - progress.last_log >= kScanLogInterval) {
      log(progress, format_text(texts::kScanningFoldersFilesFoundLog, {std::to_string(scanned->files)}));
      progress.last_log = now;
    }
  } else if (const auto* copied = std::get_if<Copied>(&update)) {
    // An SFTP source logs on each Copied update, other sources only at 0 files, when the copy
    // begins.
    if (progress.sftp) {
      log(progress, format_text(texts::kSftpWalkFinishedFilesCopied, {std::to_string(copied->total)}));
    } else if (copied->files == 0) {
      log(progress, format_text(texts::kFileListReadyFilesToCopy, {std::to_string(copied->total)}));
    }
    // 39 of 40 shows copying, 40 of 40 verifying; an empty total, 0 of 0, shows verifying at once.
    set_status(progress, copied->files == copied->total ? texts::kVerifyingAndSavingArchive : texts::kCopyingFiles,
               copied->files, copied->total);
  } else if (const auto* walked = std::get_if<Walked>(&update)) {
    if (walked->files == 0) log(progress, texts::kWalkingSftpFoldersFilesCopied.str());
    set_status(progress, texts::kWalkingSftpFoldersFilesCopied, walked->files, std::nullopt);
  }
}

}  // namespace moor::snapshot
