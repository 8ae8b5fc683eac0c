/*
 * Streams one HTTP body into its "part" file, then hashes and commits it. open_part prepares the
 * file at the committed offset, and the loop in write_body_to_store checks, charges and writes
 * each piece. Errors in the loop are collected in one outcome instead of returned at once, so that
 * the flush and the last resume record still follow. Only a clean end goes on to the hash and the
 * commit.
 */
#include "moor-core/web/download/body_writer.h"

#include <unistd.h>

#include "moor-core/cancel/cancel_async.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/download/response_rules.h"
#include "moor-core/web/persistence/body_store.h"
#include "moor-core/web/persistence/workspace_files.h"

// g++ 12 reports the coroutine frame's own operator delete as mismatched for
// this coroutine (a false positive of its inliner with Asio's frame allocator).
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

namespace moor::web {

namespace asio = boost::asio;

asio::awaitable<Result<std::optional<std::string>>> read_body_chunk(HttpResponse& response) {
  Result<std::optional<std::string>> piece = co_await race_with_cancellation(response.next_chunk());
  // Cancellation passes through without added context, so it stays recognisable to callers.
  if (!piece && !is_cancelled_error(piece.error())) co_return piece.error().context(texts::kCouldNotReadHttpResponse);
  co_return piece;
}

namespace {

Result<platform::FileHandle> open_part(const StoreWrite& w, const std::filesystem::path& part) {
  if (part.parent_path().empty() || !std::filesystem::is_directory(part.parent_path())) {
    return Error("Missing body directory");
  }
  if (w.committed > 0) {
    platform::FileHandle file = TRY(platform::open_file(part, platform::OpenMode::CreateOrKeep));
    // A file shorter than the offset has lost bytes the resume record counts on, and appending
    // would leave a gap.
    if (TRY(file.size()) < w.committed) return Error("HTTP partial file changed");
    // Bytes past the committed offset were never vouched for: cut them.
    if (::ftruncate(file.fd(), static_cast<off_t>(w.committed)) != 0 ||
        ::lseek(file.fd(), static_cast<off_t>(w.committed), SEEK_SET) < 0) {
      return Error::from_errno(errno);
    }
    return file;
  }
  // A fresh start removes the old partial state first, since CreateNew below expects no file to be
  // there.
  TRY(drop_partial(w.workspace, w.url, w.headers));
  return platform::open_file(part, platform::OpenMode::CreateNew);
}

}  // namespace

asio::awaitable<Result<FetchedResource>> write_body_to_store(HttpResponse& response, StoreWrite& w) {
  std::optional<crawl::Partial> resume;
  // Resuming needs the tag to prove the body is unchanged and the length to know its end; without
  // both, no resume record is written.
  if (w.record.etag && is_quoted_value(*w.record.etag) && w.declared) {
    resume = crawl::Partial{w.record.url, *w.record.etag, *w.declared, w.committed, w.record.content_type};
  }
  const std::filesystem::path part = store_file_path(w.workspace, w.url, w.headers, "part");
  CO_TRY(file, open_part(w, part));
  report_transfer_progress(w.transfer, w.committed);
  // Counts from the start of the whole body, so a resumed download compares directly with the
  // declared length.
  std::uint64_t written = w.committed;

  Result<void> outcome = ok();
  for (;;) {
    Result<std::optional<std::string>> piece = co_await read_body_chunk(response);
    if (!piece) {
      outcome = std::move(piece).error();
      break;
    }
    if (!piece->has_value()) {
      if (w.declared && written != *w.declared) {
        outcome = transport_error(Error(texts::kServerReturnedIncompleteHttpResponse));
      }
      break;
    }
    const std::string& bytes = **piece;
    const std::uint64_t total = written + bytes.size();
    // The first test catches a sum that wrapped around. With 10 bytes declared and 8 written, a
    // piece of 5 gives 13 and is refused before any of it reaches the file.
    if (total < written || total > w.limit || (w.declared && total > *w.declared)) {
      outcome = Error(texts::kResponseExceedsResourceSizeLimit);
      break;
    }
    if (Result<std::uint64_t> charged = charge_download_quota(w.charge, total); !charged) {
      outcome = std::move(charged).error();
      break;
    }
    // written moves on only after the whole piece is stored; the tail of a failed write lies past
    // it and is cut when the download resumes.
    if (outcome = write_whole(file, bytes); !outcome) break;
    written = total;
    // True from exactly 4194304 new bytes on. A body that has reached its full length needs no
    // resume record, as it is about to be committed.
    if (resume && written - resume->committed > kResumePointBytes - 1 && written < resume->length) {
      // The flush comes before the record, which must not count bytes that could still be lost.
      if (outcome = file.sync(); !outcome) break;
      resume->committed = written;
      if (outcome = save_partial(w.workspace, w.url, w.headers, resume); !outcome) break;
    }
    report_transfer_progress(w.transfer, written);
  }
  if (Result<void> synced = file.sync(); !synced) outcome = std::move(synced).error();
  if (!outcome) {
    if (resume && written > resume->committed && written < resume->length) {
      resume->committed = written;
      if (Result<void> saved = save_partial(w.workspace, w.url, w.headers, resume); !saved) co_return saved.error();
    }
    co_return outcome.error();
  }
  if (Result<void> closed = file.close(); !closed) co_return closed.error();
  // The hash is taken from the file because a resumed download never saw the earlier bytes in this
  // call.
  CO_TRY(reread, platform::open_file(part, platform::OpenMode::Read));
  CO_TRY(hashed, hash_reader(reread));
  if (hashed.first != written) co_return Error("HTTP body changed on disk");
  w.record.bytes = hashed.first;
  w.record.sha256 = hashed.second;
  if (Result<void> done = commit_body(w.workspace, w.url, w.headers, w.record); !done) co_return done.error();
  complete_transfer(w.transfer);
  co_return resource_from_stored_body(w.record);
}

}  // namespace moor::web
