#pragma once

// The site step in the forms the backup service takes it: the summary a
// capture leaves in the archive, and the source opening's HTTP capture
// (a throw-away workspace, no previous archive, no progress).
//
// Threads: the job's thread, with its token current.

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/archive_summaries.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/records/profile.h"
#include "moor-core/source/open_source.h"

namespace moor::web {

[[nodiscard]] WebSummary web_summary_of(const crawl::Report& report);

// Crawls the source's `root` with its `http` settings; `secret` is the
// stored HttpSecrets JSON text (null or empty: none). The crawl's throw-away
// workspace is the folder `capture` inside a scratch folder
// "quillmoor-http-transfer-…", removed when this returns; the scratch folder,
// the output and the browser profile folders are made in `work_dir` (empty:
// the system temporary folder). The output folder is the capture's, removed
// when it is dropped. Failure: the credentials' errors, the scratch folder's,
// run_http_site_backup's.
[[nodiscard]] Result<source::HttpCapture> capture_http_source(const SourceConfig& source, const SecretBuffer* secret,
                                                              const std::filesystem::path& work_dir);

}  // namespace moor::web
