#pragma once

// One S3 bucket, or the part under a key prefix, turned into a staging
// folder for the snapshot archive: "objects/" with one file per object
// (named by s3_object_file_path of its key and version id) and
// "s3-index.jsonl" with a header line and one line per listed entry, in
// listing order. The whole listing is read and checked against the limits
// before the folder exists; downloads are sequential and each is compared
// with its listing (ETag through If-Match, version, size, metadata).
//
// Threads: runs on the job's single-threaded io_context; every network wait
// is raced against the thread's current token, which is also tested before
// every entry. Transfer events go to the thread's transfer sink.

#include <chrono>
#include <memory>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "moor-core/base/result.h"
#include "moor-core/records/profile.h"
#include "moor-core/s3/s3_client.h"
#include "moor-core/s3/s3_listing.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/transfer/job_progress.h"

namespace moor::s3 {

inline constexpr std::uint64_t kMaxS3Objects = 99999;
inline constexpr std::chrono::milliseconds kBodyStallLimit{30000};

// The objects of a listing (the entries with an ETag; delete markers have
// none) and their byte total.
struct S3Totals {
  std::uint64_t count = 0;
  std::uint64_t bytes = 0;
};

// The listing's checks against the limits, in this order: more than 99,999
// objects fails with "Remote directory listing exceeded its size limit"; a
// sum past 64 bits with "The archive size exceeds the supported range"; a
// total above 100 GiB with "Backup size limit is 100 GiB" (exactly 100 GiB
// passes).
[[nodiscard]] Result<S3Totals> check_s3_totals(const std::vector<ListedObject>& entries);

// The staging folder (made in `work_dir` as by create_scratch_dir; removed
// when the handle is dropped; ownership passes to the caller) or the first
// error; a failure leaves no folder behind.
// `progress` (the job runner's run only) receives the listing's progress.
// Failures: the listing's; "Remote directory listing exceeded its size
// limit" above 99,999 objects; "The archive size exceeds the supported
// range"; "Backup size limit is 100 GiB"; free-space and file errors;
// "S3 returned an incomplete or invalid listing" for a repeated key and
// version; "Could not read the S3 object: ..." for a failed GetObject; "The
// S3 object changed or its download is incomplete"; "S3 did not return all
// custom metadata for the object"; "Could not read the S3 object" over a
// broken body; "Check the storage endpoint, certificate, and network" for a
// body that stalls `stall_limit`; Cancelled.
boost::asio::awaitable<Result<ScratchDir>> download_s3_bucket(
    const SourceConfig& settings, std::shared_ptr<S3Client> client, JobProgressSink* progress,
    std::filesystem::path work_dir, std::chrono::milliseconds stall_limit = kBodyStallLimit);

}  // namespace moor::s3
