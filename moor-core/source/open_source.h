#pragma once

#include <functional>
#include <memory>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/records/profile.h"
#include "moor-core/s3/s3_client.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/snapshot/snapshot_source.h"
#include "moor-core/transfer/job_progress.h"

namespace moor::source {

// The opened source of one backup job, owned by the job runner for the whole
// job: a bundle, an HTTP capture folder, an FTP connection, a local folder,
// an SFTP connection or an S3 (or Kubernetes) staging folder. Dropping it
// closes its connections and removes its temporary folders.
using OpenSource = std::unique_ptr<snapshot::SnapshotSource>;

// What the site crawl hands back: its capture folder (`original`, `offline`,
// `http-report.json`; removed with the source) and the crawl's summary.
struct HttpCapture {
  ScratchDir folder;
  WebSummary summary;
};

// What the bucket download of kind "s3" is given besides the settings and
// the secret. Without a progress sink it is the dispatcher's plain snapshot
// (snapshot_s3_source); a job passes its own (back_up_s3_bucket).
struct S3SourceContext {
  s3::S3ClientTuning client;            // the product's defaults, plus any authority the user trusts
  JobProgressSink* progress = nullptr;  // the job's listing progress; borrowed for the opening; null: none
  std::filesystem::path work_dir;       // where the staging folder is made; empty: the system's temporary folder
};

// What the openings need beyond the core modules. The site crawl lives in a
// module of its own and is reached through a seam so that the opening does
// not depend on it; an empty seam makes "http" answer "Source protocol not
// implemented in this version". Each runs on the job's thread with the job's
// token current.
struct SourceSteps {
  // "http": crawls the source's `root` with its `http` settings into a fresh
  // capture folder (no previous archive, no resumable workspace).
  std::function<Result<HttpCapture>(const SourceConfig&, const SecretBuffer*)> http_capture;
  // "s3": the bucket download into a staging folder with `s3-index.jsonl`.
  S3SourceContext s3;
};

// Opens one kind of source. The secret is the password, key passphrase or
// S3 secret key; null for none. Failures: the steps' own errors, passed
// through unchanged. Job thread; blocks on the network; cancelled through
// the thread's token.
using SourceOpener = std::function<Result<OpenSource>(const SourceConfig&, const SecretBuffer*)>;

// The one table from source kind to its opener. An empty opener means the
// kind's module is not part of this build.
struct SourceOpeners {
  SourceOpener http;
  SourceOpener ftp;  // "ftp" and "ftps"
  SourceOpener sftp;
  SourceOpener s3;
  SourceOpener kubernetes;
  SourceOpener database;
  SourceOpener local;
};

// The openers of the modules below this one: "ftp" and "ftps" (1 to 16
// parallel downloads, the FTP settings and folder checks, then the
// connection under the retry rule), "sftp" (parallel downloads, the folder
// text, a confirmed host key before any traffic, then the connection under
// the retry rule), "s3" (the bucket snapshot into a staging folder; a null
// secret is an empty one, which the client refuses) and "http" through its
// seam (empty when the seam is). The others are left empty for the caller to
// fill.
[[nodiscard]] SourceOpeners core_source_openers(const SourceSteps& steps = {});

// Opens a project's source with the opener of its `kind`. An unknown kind
// (any other text, compared as exact bytes) or a kind whose opener is empty
// fails with "Source protocol not implemented in this version" (English in
// both languages).
[[nodiscard]] Result<OpenSource> open_source(const SourceConfig& config, const SecretBuffer* secret,
                                             const SourceOpeners& openers);
// The same with core_source_openers(steps).
[[nodiscard]] Result<OpenSource> open_source(const SourceConfig& config, const SecretBuffer* secret,
                                             const SourceSteps& steps = {});

// "Source protocol not implemented in this version".
[[nodiscard]] Error source_kind_not_implemented();

}  // namespace moor::source
