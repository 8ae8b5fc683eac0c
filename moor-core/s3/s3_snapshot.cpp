/*
 * Downloads a listed bucket into a scratch folder, one object after another, and writes an index
 * line for each entry as it goes. download_s3_bucket takes the complete listing, has
 * check_s3_totals test it, then creates the folder and the index header. Objects pass through
 * download_object, which requests the body, compares the reply with the listing, and streams the
 * bytes to a file while hashing them. Delete markers get an index line without a request. The
 * index is buffered, so it has to be flushed before its file is closed.
 */
#include "moor-core/s3/s3_snapshot.h"

// g++ 12 wrongly reports Asio's coroutine frame operator delete as mismatched
// with its operator new once a coroutine call is inlined (-O2).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <filesystem>
#include <set>
#include <utility>

#include "moor-core/cancel/cancel_async.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/s3/s3_index_file.h"
#include "moor-core/s3/s3_listing.h"
#include "moor-core/s3/s3_request_error.h"
#include "moor-core/snapshot/archive_limits.h"
#include "moor-core/storage/checked_file_writer.h"
#include "moor-core/storage/free_space.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/texts/s3_texts.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::s3 {

namespace asio = boost::asio;

namespace {

Error changed() { return Error(texts::kS3ObjectChangedOrItsDownloadIsIncomplete); }

asio::awaitable<Result<GetObjectReply>> request_object(S3Client& client, const SourceConfig& settings,
                                                       const ListedObject& entry) {
  // The listed ETag goes with the request, so the server itself can refuse an object that was
  // replaced after the listing. The arguments are references and must outlive the awaited call.
  S3Outcome<GetObjectReply> out = co_await client.get_object(settings.host, entry.key, entry.version_id, entry.etag);
  if (out.index() == 1) co_return s3_request_error(texts::kCouldNotReadS3Object, std::get<1>(out));
  co_return std::move(std::get<0>(out));
}

// Runs before any file is opened. Requires entry.etag to be set, which download_s3_bucket ensures
// by handling delete markers itself.
Result<void> check_reply(const ListedObject& entry, const GetObjectReply& reply) {
  if (reply.delete_marker) return changed();
  if (!reply.etag || *reply.etag != *entry.etag) return changed();
  // A reply without a version header matches a listed "null" version but not a listed "v2". An
  // entry listed without a version id skips the comparison.
  const bool version_matches =
      !entry.version_id || (reply.version_id ? *reply.version_id == *entry.version_id : *entry.version_id == "null");
  if (!version_matches) return changed();
  // The sign is tested before the cast, since -1 would turn into a huge unsigned number. A missing
  // length passes here; the byte count in download_object then decides.
  if (reply.content_length &&
      (*reply.content_length < 0 || static_cast<std::uint64_t>(*reply.content_length) != entry.size)) {
    return changed();
  }
  if (reply.missing_meta && *reply.missing_meta != 0) return Error(texts::kS3DidNotReturnAllCustomMetadataFor);
  return ok();
}

// Steps 5.4 to 5.11 for one object: request, checks, body, index line.
asio::awaitable<Result<void>> download_object(S3Client& client, const SourceConfig& settings,
                                              const ListedObject& entry, std::uint64_t number, std::uint64_t count,
                                              const std::filesystem::path& folder,
                                              storage::BufferedCheckedWriter& index,
                                              std::chrono::milliseconds stall_limit) {
  TransferHandle transfer = start_transfer(texts::kDownloadingS3Objects.str(), entry.key, entry.size, number, count);
  Result<GetObjectReply> reply = co_await race_with_cancellation(request_object(client, settings, entry));
  // Tested before the reply, so that a stop is reported as a stop and not as whatever error the
  // interrupted request left.
  if (Result<void> c = check_cancelled(); !c) co_return std::move(c).error();
  if (!reply) co_return std::move(reply).error();
  if (Result<void> checked = check_reply(entry, *reply); !checked) co_return std::move(checked).error();

  // The caller lets a pair of key and version through once, so no earlier entry of this run has
  // the same pair.
  CO_TRY(file, s3_object_file_path(entry.key, entry.version_id));
  CO_TRY(handle, platform::open_file(folder / file, platform::OpenMode::CreateNew));
  storage::CheckedFileWriter writer(std::move(handle), folder);
  crypto::Sha256 digest;
  std::uint64_t written = 0;
  for (;;) {
    Result<std::optional<std::string>> chunk = co_await race_with_cancellation(reply->body.next_chunk(stall_limit));
    if (Result<void> c = check_cancelled(); !c) co_return std::move(c).error();
    if (!chunk) {
      if (is_cancelled_error(chunk.error())) co_return std::move(chunk).error();
      // A stall gets the network advice as its text; other read errors become the cause beneath a
      // general text.
      if (chunk.error().kind() == ErrorKind::TimedOut) {
        co_return Error(texts::kCheckStorageEndpointCertificateAndNetwork);
      }
      Error broken(texts::kCouldNotReadS3Object);
      broken.set_cause(std::move(chunk).error());
      co_return broken;
    }
    // An empty optional marks the end of the body, unlike an empty string, which would just add no
    // bytes.
    if (!chunk->has_value()) break;
    const std::string& bytes = **chunk;
    written += bytes.size();
    // Checked before the write, so surplus bytes never reach the disk. With a listed size of 5, a
    // body of 6 bytes stops here, and one of 4 bytes fails after the loop.
    if (written > entry.size) co_return changed();
    if (Result<void> w = writer.write(bytes); !w) co_return std::move(w).error();
    digest.update(bytes);
    report_transfer_progress(transfer, written);
  }
  if (written != entry.size) co_return changed();
  const std::string sha256 = digest.finish_hex();
  if (Result<void> closed = writer.close(); !closed) co_return std::move(closed).error();
  // Reached only once the size matched and the file closed without error, so "completed" is not
  // reported for an object that failed.
  complete_transfer(transfer);

  IndexEntry line;
  line.key = entry.key;
  line.version_id = entry.version_id;
  line.is_latest = entry.is_latest;
  line.last_modified = entry.last_modified;
  line.delete_marker = false;
  line.object = IndexObject{std::move(file),           written, *entry.etag, sha256, std::move(reply->headers),
                            std::move(reply->metadata)};
  co_return write_index_entry_line(index, line);
}

}  // namespace

// Two passes keep the order of the errors: too many objects is reported even if their sizes would
// also overflow. Entries without an ETag add neither to the count nor to the bytes.
Result<S3Totals> check_s3_totals(const std::vector<ListedObject>& entries) {
  S3Totals totals;
  for (const ListedObject& e : entries) {
    if (e.etag) ++totals.count;
  }
  if (totals.count > kMaxS3Objects) return Error(texts::kRemoteDirectoryListingExceededItsSizeLimit);
  for (const ListedObject& e : entries) {
    if (e.etag && __builtin_add_overflow(totals.bytes, e.size, &totals.bytes)) {
      return Error(texts::kArchiveSizeExceedsSupportedRange);
    }
  }
  if (totals.bytes > snapshot::kMaxArchiveBytes) return Error(texts::kBackupSizeLimitIs100GiB);
  return totals;
}

// settings is held by reference across every suspension, so the caller must keep it alive until
// the coroutine ends.
asio::awaitable<Result<ScratchDir>> download_s3_bucket(const SourceConfig& settings, std::shared_ptr<S3Client> client,
                                                       JobProgressSink* progress, std::filesystem::path work_dir,
                                                       std::chrono::milliseconds stall_limit) {
  CO_TRY(entries, co_await list_s3_bucket(settings, client, progress));

  CO_TRY(totals, check_s3_totals(entries));
  const auto [count, total] = totals;

  // Declared before the index writers and therefore destroyed after them: on an early return the
  // index file is let go before the folder is removed.
  CO_TRY(staging, create_scratch_dir("quillmoor-s3-", work_dir));
  const std::filesystem::path folder = staging.path();
  if (Result<void> space = storage::check_free_space(folder, total); !space) co_return std::move(space).error();
  std::error_code ec;
  std::filesystem::create_directory(folder / "objects", ec);
  if (ec) co_return Error::from_errno(ec.value());
  CO_TRY(index_handle, platform::open_file(folder / kIndexFileName, platform::OpenMode::CreateOrTruncate));
  storage::CheckedFileWriter index_file(std::move(index_handle), folder);
  storage::BufferedCheckedWriter index(index_file);

  const IndexHeader header{kIndexFormat, settings.host, settings.root, settings.s3.region,
                           settings.s3.include_versions};
  if (Result<void> w = write_index_header_line(index, header); !w) co_return std::move(w).error();

  // Versions of one key are distinct pairs, such as ("k", "v2") and ("k", "null"). Delete markers
  // are entered too, so a marker that repeats an object's pair is refused.
  std::set<std::pair<std::string, std::optional<std::string>>> processed;
  std::uint64_t number = 0;
  for (const ListedObject& entry : entries) {
    if (Result<void> c = check_cancelled(); !c) co_return std::move(c).error();
    if (!processed.emplace(entry.key, entry.version_id).second) {
      co_return Error(texts::kS3ReturnedIncompleteOrInvalidListing);
    }
    if (!entry.etag) {
      IndexEntry marker{entry.key, entry.version_id, entry.is_latest, entry.last_modified, true, std::nullopt};
      if (Result<void> w = write_index_entry_line(index, marker); !w) co_return std::move(w).error();
      continue;
    }
    // Counts objects alone, as totals.count does, so the last download is reported as number count
    // of count.
    ++number;
    Result<void> done = co_await download_object(*client, settings, entry, number, count, folder, index, stall_limit);
    if (!done) co_return std::move(done).error();
  }
  // The buffer writes through index_file, so lines still held in it would be lost if the file were
  // closed first.
  if (Result<void> f = index.flush(); !f) co_return std::move(f).error();
  if (Result<void> c = index_file.close(); !c) co_return std::move(c).error();
  co_return std::move(staging);
}

}  // namespace moor::s3
