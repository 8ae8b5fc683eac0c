#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/records/profile.h"
#include "moor-core/s3/s3_client.h"
#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/sftp/sftp_connection.h"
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

// The archive a job builds its incremental archive on: its file, its
// snapshot id and its project.
struct PreviousArchiveFile {
  std::filesystem::path path;
  std::string snapshot_id;
  std::string project_id;
};

// What a backup job adds to the opening of its source. The kinds that only
// a job can open ("kubernetes", "local", "database") are not implemented
// without it. Borrowed for the opening; job thread.
struct JobOpening {
  // The job's progress ("s3" listing, "kubernetes" walk); never null.
  JobProgressSink* progress = nullptr;
  // Appends a "progress" event to the job's log; may be empty.
  std::function<void(const std::string&)> log;
  // The chosen incremental base, if any ("kubernetes" reads its index).
  std::optional<PreviousArchiveFile> previous;
  // "local" projects are still admitted (tests of old catalogs).
  bool local_sources_admitted = false;
  // The project's database was dumped: a "database" project needs no
  // other source ("Choose a backup source" without it).
  bool has_database_dump = false;
  // The session the editor parked for this project; the "sftp" opening
  // takes it instead of connecting again. Null or empty: none.
  std::optional<sftp::SftpConnection>* parked_sftp = nullptr;
};

// What an opening is given besides the settings and the secret. The site
// crawl lives in a module of its own and is reached through a seam so that
// the opening does not depend on it. Each step runs on the job's thread with
// the job's token current.
struct SourceContext {
  // "http": crawls the source's `root` with its `http` settings into a
  // fresh capture folder. Empty: "http" answers "Source protocol not
  // implemented in this version".
  std::function<Result<HttpCapture>(const SourceConfig&, const SecretBuffer*)> http_capture;
  // "s3": the client's settings; the product's defaults, plus any authority
  // the user trusts.
  s3::S3ClientTuning s3_client;
  // Where staging folders are made; empty: the system's temporary folder.
  std::filesystem::path work_dir;
  // Set by a backup job; null outside one.
  const JobOpening* job = nullptr;
};

// Opens a project's source with the opener of its kind's row: "ftp" and
// "ftps" (1 to 16 parallel downloads, the FTP settings and folder checks,
// then the connection under the retry rule), "sftp" (the parked session
// when the job has one, else parallel downloads, the folder text, a
// confirmed host key before any traffic, then the connection under the
// retry rule), "s3" (the bucket into a staging folder: a job's listing with
// its progress, else the plain snapshot; a null secret is an empty one,
// which the client refuses), "http" through its seam, and in a job only
// "kubernetes" (the configuration walk on the previous index), "local" (when
// admitted) and "database" (no source of its own; the dump is the backup).
// The secret is the password, key passphrase or S3 secret key; null for
// none. An unknown kind (any other text, compared as exact bytes) or a kind
// that cannot be opened here fails with "Source protocol not implemented in
// this version" (English in both languages). Failures: the steps' own
// errors, passed through unchanged. Job thread; blocks on the network;
// cancelled through the thread's token.
[[nodiscard]] Result<OpenSource> open_source(const SourceConfig& config, const SecretBuffer* secret,
                                             const SourceContext& context = {});

// "Source protocol not implemented in this version".
[[nodiscard]] Error source_kind_not_implemented();

}  // namespace moor::source
