/*
 * Runs the S3 backup and the connection check as blocking calls around coroutines. Both build a
 * client, then an io_context, block on the coroutine, and tear the two down in a fixed order. The
 * two backup entries share run_backup and differ in whether job progress is reported, while the
 * check lists up to one object and sends a HEAD request for it.
 */
#include "moor-core/s3/s3_backup.h"

// g++ 12 wrongly reports Asio's coroutine frame operator delete as mismatched
// with its operator new once a coroutine call is inlined (-O2).
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <exception>

#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_async.h"
#include "moor-core/s3/s3_listing.h"
#include "moor-core/s3/s3_request_error.h"
#include "moor-core/s3/s3_settings.h"
#include "moor-core/s3/s3_snapshot.h"
#include "moor-core/texts/s3_texts.h"

namespace moor::s3 {

namespace asio = boost::asio;

namespace {

// A null `progress` means a run that reports none. Each TRY returns its error at once, so settings
// or a secret that cannot make a client end the run before a runtime exists.
Result<ScratchDir> run_backup(const SourceConfig& settings, std::string_view secret, JobProgressSink* progress,
                              const std::filesystem::path& work_dir, const S3ClientTuning& tuning) {
  std::shared_ptr<S3Client> client = TRY(build_s3_client(settings, secret, tuning));
  std::unique_ptr<asio::io_context> runtime = TRY(build_current_thread_runtime());
  Result<ScratchDir> out = block_on(*runtime, download_s3_bucket(settings, client, progress, work_dir));
  // The client's connections belong to the runtime: the client goes first.
  client.reset();
  // Left to the end of the scope, the runtime, declared later, would be destroyed before the
  // client.
  runtime.reset();
  return out;
}

asio::awaitable<Result<void>> head_first_object(const SourceConfig& settings, S3Client& client,
                                                const ListedObject& object) {
  // The version id goes along with the key, so the request asks for the very version the listing
  // named.
  S3Outcome<std::monostate> out = co_await client.head_object(settings.host, object.key, object.version_id);
  if (out.index() == 1) co_return s3_request_error(texts::kCouldNotReadS3Object, std::get<1>(out));
  co_return ok();
}

}  // namespace

Result<std::unique_ptr<asio::io_context>> build_current_thread_runtime() {
  try {
    // The argument 1 is Asio's concurrency hint: one thread will run this context.
    return std::make_unique<asio::io_context>(1);
  } catch (const std::exception&) {
    // Callers work with Result, so an exception from creating the context is turned into an Error
    // here.
    return error_from_exception(std::current_exception());
  }
}

Result<ScratchDir> back_up_s3_bucket(const SourceConfig& settings, std::string_view secret_access_key,
                                     JobProgressSink& progress, const std::filesystem::path& work_dir,
                                     const S3ClientTuning& tuning) {
  return run_backup(settings, secret_access_key, &progress, work_dir, tuning);
}

Result<ScratchDir> snapshot_s3_source(const SourceConfig& settings, std::string_view secret_access_key,
                                      const std::filesystem::path& work_dir, const S3ClientTuning& tuning) {
  return run_backup(settings, secret_access_key, nullptr, work_dir, tuning);
}

asio::awaitable<Result<void>> probe_s3_connection(const SourceConfig& settings, std::shared_ptr<S3Client> client) {
  CO_TRY(first, co_await list_s3_bucket(settings, client, nullptr, ListingMode::FirstObject));
  if (first.empty()) co_return ok();
  // The references handed over stay valid because this coroutine's frame holds `client` and
  // `first` until the race is over.
  co_return co_await race_with_cancellation(head_first_object(settings, *client, first.front()));
}

Result<void> check_s3_connection(const SourceConfig& settings, std::string_view secret_access_key,
                                 const S3ClientTuning& tuning) {
  std::shared_ptr<S3Client> client = TRY(build_s3_client(settings, secret_access_key, tuning));
  std::unique_ptr<asio::io_context> runtime = TRY(build_current_thread_runtime());
  Result<void> out = block_on(*runtime, probe_s3_connection(settings, client));
  // The same order as in run_backup: the client's multi handle is tied to this runtime.
  client.reset();
  runtime.reset();
  return out;
}

}  // namespace moor::s3
