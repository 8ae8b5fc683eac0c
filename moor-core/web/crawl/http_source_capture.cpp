/*
 * Captures a web source by running a site backup in a scratch workspace and reducing its report to
 * a short summary. capture_http_source prepares the credentials, then the workspace, then calls
 * run_http_site_backup, and an error in one step returns before the next begins. Only the output
 * folder and the summary leave the function.
 */
#include "moor-core/web/crawl/http_source_capture.h"

#include "moor-core/scratch/scratch_dir.h"
#include "moor-core/web/crawl/site_backup.h"

namespace moor::web {

WebSummary web_summary_of(const crawl::Report& report) {
  return WebSummary{report.resources.size(), report.issues.size(), report.partial, report.entrypoint};
}

namespace {

Result<std::shared_ptr<const HttpCredentials>> source_credentials(const SourceConfig& source,
                                                                  const SecretBuffer* secret) {
  std::optional<std::string_view> stored;
  // An empty secret is treated like a null one: the credentials are then built from no value, not
  // from an empty text.
  if (secret && !secret->view().empty()) stored = secret->view();
  return std::make_shared<const HttpCredentials>(TRY(http_credentials_for_source(source, stored)));
}

}  // namespace

Result<source::HttpCapture> capture_http_source(const SourceConfig& source, const SecretBuffer* secret,
                                                const std::filesystem::path& work_dir) {
  auto credentials = TRY(source_credentials(source, secret));
  ScratchDir workspace = TRY(create_scratch_dir("quillmoor-http-transfer-", work_dir));
  SiteBackupOptions step;
  step.work_dir = work_dir;
  SiteCapture capture = TRY(
      run_http_site_backup(source.root, source.http, workspace.path() / "capture", std::nullopt, credentials, step));
  // Taken while the full report still exists, since that is dropped with `capture` on return.
  WebSummary summary = web_summary_of(capture.report);
  return source::HttpCapture{std::move(capture.folder), std::move(summary)};
}

}  // namespace moor::web
