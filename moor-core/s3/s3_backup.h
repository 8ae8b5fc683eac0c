#pragma once

// The synchronous entries to the S3 bucket backup and the connection check:
// each builds the client, builds a single-threaded runtime on the calling
// thread, blocks on the asynchronous work and drops both before returning.
//
// Threads: the calling thread blocks for the whole run (the job's worker
// thread, or a background operation thread for the check). Cancellation is
// the thread's current token; transfer events go to the thread's transfer
// sink; the staging folder is made in the thread's working folder when one
// is set. Nothing else is passed implicitly.

#include <memory>
#include <string_view>

#include <boost/asio/awaitable.hpp>
#include <boost/asio/io_context.hpp>

#include "moor-core/base/result.h"
#include "moor-core/records/profile.h"
#include "moor-core/s3/s3_client.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/transfer/job_progress.h"

namespace moor::s3 {

// A single-threaded runtime with its I/O and timers, run by the thread that
// blocks on it. Failure: the system error of creating it.
[[nodiscard]] Result<std::unique_ptr<boost::asio::io_context>> build_current_thread_runtime();

// The job runner's entry: the staging folder ("objects/" and
// "s3-index.jsonl"; made in `work_dir` as by create_scratch_dir; removed
// when dropped, owned by the caller) or the first
// error. A client that cannot be built (settings, secret) fails before any
// network activity; a failed run leaves no folder. The listing reports its
// progress to `progress`. `tuning` replaces the client's retry and time-out
// settings (tests only).
[[nodiscard]] Result<ScratchDir> back_up_s3_bucket(const SourceConfig& settings, std::string_view secret_access_key,
                                                   JobProgressSink& progress, const std::filesystem::path& work_dir,
                                                   const S3ClientTuning& tuning = {});

// The source dispatcher's entry: the same run without job progress. An
// empty secret (none stored) fails with "Enter the secret access key for
// this S3 connection".
[[nodiscard]] Result<ScratchDir> snapshot_s3_source(const SourceConfig& settings, std::string_view secret_access_key,
                                                    const std::filesystem::path& work_dir,
                                                    const S3ClientTuning& tuning = {});

// The connection test: lists the bucket under the prefix up to its first
// object (or version) and reads that object's metadata with HeadObject;
// success also for a prefix with no object (or only delete markers).
// Downloads and writes nothing. Failures: the settings and secret texts
// before any request; the listing's errors; "Could not read the S3 object:
// ..." for a failed HeadObject; Cancelled.
[[nodiscard]] Result<void> check_s3_connection(const SourceConfig& settings, std::string_view secret_access_key,
                                               const S3ClientTuning& tuning = {});

// The asynchronous body of the check.
boost::asio::awaitable<Result<void>> probe_s3_connection(const SourceConfig& settings,
                                                         std::shared_ptr<S3Client> client);

}  // namespace moor::s3
