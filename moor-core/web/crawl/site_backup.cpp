/*
 * Runs a crawl in three forms: a full backup, a preview and a single-request connection test. The
 * backup opens a workspace, attaches the previous archive's index if it loads, crawls, and then
 * builds the output folder from the stored bodies. The preview uses the same engine in a temporary
 * workspace and returns only URLs and findings. The connection test skips workspace and engine and
 * sends one fetch through a client of its own. Results are handed out only after every step has
 * succeeded.
 */
#include "moor-core/web/crawl/site_backup.h"

#include <set>
#include <system_error>

#include "moor-core/cancel/block_on.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/storage/free_space.h"
#include "moor-core/storage/staged_file.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/crawl/crawl_engine.h"
#include "moor-core/web/download/fetch_resource.h"
#include "moor-core/web/offline/offline_copy.h"
#include "moor-core/web/persistence/body_store.h"
#include "moor-core/web/scope/http_settings_check.h"
#include "moor-core/web/start_url.h"

namespace moor::web {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kOutputFreeSpace = 1048576;

// Credentials without a version count as missing, but only when the options ask for basic
// authentication or cookies; a crawl that needs neither passes without them.
bool credentials_missing(const HttpOptions& options, const HttpCredentials& credentials) {
  return (options.basic_auth || options.use_cookies) && !credentials.version;
}

Result<void> create_single_folder(const fs::path& path) {
  std::error_code ec;
  // create_directory returns false with no error code when the folder already exists. That case is
  // reported as EEXIST, so an existing folder is a failure here and its contents are never mixed
  // with new ones.
  if (!fs::create_directory(path, ec)) return Error::from_errno(ec ? ec.value() : EEXIST);
  return ok();
}

// The browsable copy in "offline/", from the bodies just copied to "original/".
Result<void> write_offline_step(const fs::path& output, const crawl::Report& report,
                                const CrawlWorkspace& workspace) {
  OfflineCopyInput input;
  input.output_folder = output;
  input.index_page = offline_index_page_wanted(report);
  input.resources = report.resources;
  input.read_rendered_page = [&workspace](const Url& url, const crawl::RequestHeaders& headers) {
    return load_rendered_page(workspace, url, headers);
  };
  return write_offline_copy(input);
}

Result<void> fill_output_folder(const fs::path& output, const crawl::Report& report,
                                const CrawlWorkspace& workspace) {
  TRY(storage::check_free_space(output, kOutputFreeSpace));
  TRY(create_single_folder(output / "original"));
  TRY(create_single_folder(output / "offline"));
  for (const crawl::Resource& resource : report.resources) {
    TRY(check_cancelled());
    const std::optional<fs::path> body = TRY(completed_body_path(workspace, resource));
    // An empty result is as final as an error: one body that cannot be found fails the whole
    // output, so no archive is made with a resource its report lists but its folder lacks.
    if (!body) return Error("Missing or damaged completed HTTP body");
    const fs::path copy = output / resource.original_path;
    TRY(copy_stored_body(*body, copy));
    // The store checked the body when the crawl took it in; one cut or grown
    // on disk since must not enter the archive under the report's size.
    std::error_code ec;
    // file_size runs before `ec` is tested, so a failed size query also ends here.
    if (fs::file_size(copy, ec) != resource.bytes || ec) return Error("Missing or damaged completed HTTP body");
  }
  // Must follow the loop, because the offline copy is made from the files in the output folder.
  TRY(write_offline_step(output, report, workspace));
  std::string json = TRY(crawl::encode_crawl_report_indented(report));
  // Written last, after all bodies and the offline copy are in place.
  return storage::write_file_owned(output / "http-report.json", std::move(json));
}

}  // namespace

Result<SiteCapture> run_http_site_backup(std::string_view start_url, const HttpOptions& options,
                                         const fs::path& workspace_folder,
                                         const std::optional<PreviousHttpArchive>& previous,
                                         std::shared_ptr<const HttpCredentials> credentials,
                                         const SiteBackupOptions& step) {
  TRY(validate_http_source(options, start_url));
  if (credentials_missing(options, *credentials)) return Error(texts::kCouldNotReadHttpProfileCredentials);
  // The parsed form of the address is used from here on. The workspace, the check of the previous
  // report and the crawl must all see the same spelling, since load_previous_report compares start
  // URLs as plain text.
  const std::string start = TRY(parse_start_url(start_url)).href();
  std::optional<std::string> previous_id;
  // This id goes to the workspace even if the archive later turns out to be unusable;
  // `reused_from` is set only once its index has loaded.
  if (previous) previous_id = previous->snapshot_id;
  CrawlWorkspace workspace =
      TRY(open_crawl_workspace(workspace_folder, start, options, previous_id, credentials->version));
  std::optional<std::string> reused_from;
  if (previous) {
    Result<std::unique_ptr<ReuseIndex>> index = load_previous_report(*previous, start, credentials->version);
    // A load error is dropped on purpose of the design: reuse only saves transfers, so the crawl
    // goes on with no index and `reused_from` stays empty.
    if (index) {
      workspace.set_previous(std::move(*index));
      reused_from = previous->snapshot_id;
    }
  }
  // A cancellation during the load could have been dropped with the other errors above, so it is
  // tested again before the crawl starts.
  TRY(check_cancelled());
  CrawlInputs inputs;
  inputs.previous_archive = reused_from;
  inputs.credentials = credentials;
  inputs.progress = step.progress;
  inputs.client_settings = step.client_settings;
  inputs.capture_timings = step.capture_timings;
  inputs.work_dir = step.work_dir;
  crawl::Report report = TRY(crawl_site(start, options, workspace, inputs));

  // Created only after the crawl has succeeded, so a failed crawl leaves no output folder. If
  // filling it fails, the folder is removed when `folder` is dropped.
  ScratchDir folder = TRY(create_scratch_dir("quillmoor-http-", step.work_dir));
  TRY(fill_output_folder(folder.path(), report, workspace));
  return SiteCapture{std::move(folder), std::move(report)};
}

Result<CrawlPreview> preview_http_site(std::string_view start_url, const HttpOptions& options,
                                       std::shared_ptr<const HttpCredentials> credentials,
                                       const HttpClientSettings& client_settings) {
  if (credentials_missing(options, *credentials)) return Error(texts::kCouldNotReadHttpProfileCredentials);
  ScratchDir folder = TRY(create_scratch_dir("quillmoor-http-preview-", {}));
  // The workspace lies inside the scratch folder and goes with it on return. No previous id is
  // given, so a preview never reuses an archive.
  CrawlWorkspace workspace =
      TRY(open_crawl_workspace(folder.path() / "bodies", start_url, options, std::nullopt, credentials->version));
  CrawlInputs inputs;
  inputs.credentials = credentials;
  inputs.preview = true;
  inputs.client_settings = client_settings;
  const crawl::Report report = TRY(crawl_site(start_url, options, workspace, inputs));
  CrawlPreview preview{{}, report.omissions, report.issues, report.omitted_count, report.partial};
  // Keeps the URL list free of duplicates while the vector keeps the report's order. A resource A
  // with aliases B and A, followed by a resource B, gives A, B.
  std::set<std::string, std::less<>> listed;
  for (const crawl::Resource& resource : report.resources) {
    if (listed.insert(resource.url).second) preview.urls.push_back(resource.url);
    for (const std::string& alias : resource.aliases) {
      if (listed.insert(alias).second) preview.urls.push_back(alias);
    }
  }
  return preview;
}

Result<void> check_http_connection(std::string_view start_url, const HttpOptions& options,
                                   std::shared_ptr<const HttpCredentials> credentials,
                                   const HttpClientSettings& client_settings) {
  // The limits are checked before any client is built or request sent.
  TRY(check_http_limits(options));
  const Url start = TRY(parse_start_url(start_url));
  const CrawlScope scope = TRY(build_crawl_scope(start, std::make_shared<const HttpOptions>(options)));
  std::unique_ptr<CrawlClient> client =
      TRY(build_crawl_client(options, true, std::move(credentials), client_settings));
  // The body limit is the crawl's whole megabyte setting, since this one request is all that is
  // made.
  FetchRequest request{start, {}, crawl::ResourceRole::Start, options.max_megabytes * kBudgetUnit, nullptr, true};
  const FetchedResource fetched =
      TRY(block_on(client->runtime(), fetch_with_retry(*client, scope, nullptr, std::move(request))));
  // Any status from 200 to 299 passes, so 204 is a success and 304 gives "HTTP: 304". The status
  // is tested before the refusal, so a refused answer with status 404 reports the status.
  if (fetched.status < 200 || fetched.status > 299) return Error("HTTP: " + std::to_string(fetched.status));
  if (fetched.refusal) return *fetched.refusal;
  return ok();
}

}  // namespace moor::web
