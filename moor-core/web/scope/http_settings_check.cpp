/*
 * Validates a crawl's settings before use, from cheap number ranges and list syntax to a trial
 * build of the scope with its start URL. The first failure is the result.
 */
#include "moor-core/web/scope/http_settings_check.h"

#include <memory>

#include "moor-core/texts/web_texts.h"
#include "moor-core/web/scope/crawl_scope.h"
#include "moor-core/web/scope/http_lists.h"
#include "moor-core/web/start_url.h"

namespace moor::web {

Result<void> check_http_limits(const HttpOptions& options) {
  if (options.max_pages < 1 || options.max_pages > 1000) return Error(texts::kSetHttpPageLimitBetween1And1000);
  // Zero is valid and admits only entries at depth 0.
  if (options.max_depth > 10) return Error(texts::kSetHttpLinkDepthBetween0And10);
  if (options.max_megabytes < 1 || options.max_megabytes > 2048) {
    return Error(texts::kSetHttpDownloadLimitBetween1And2048);
  }
  if (options.parallel_downloads < 1 || options.parallel_downloads > 16) {
    return Error(texts::kSetBetween1And16ParallelHttpDownloads);
  }
  return validate_http_lists(options);
}

Result<void> validate_http_source(const HttpOptions& options, std::string_view start_url) {
  TRY(check_http_limits(options));
  Url start = TRY(parse_start_url(start_url));
  if ((options.basic_auth || options.use_cookies) && start.scheme() != "https") {
    return Error(texts::kUseHttpsStartUrlForHttpBasicAnd);
  }
  // The trial scope also parses the additional URLs and CDN origins, so their errors surface here.
  CrawlScope scope = TRY(build_crawl_scope(start, std::make_shared<const HttpOptions>(options)));
  // The start always matches its own site and section, so only an exclude path can refuse it, such
  // as "/docs" for a start at "/docs/".
  if (auto reason = check_scope(scope, start, crawl::ResourceRole::Start)) return Error(std::move(*reason));
  return ok();
}

}  // namespace moor::web
