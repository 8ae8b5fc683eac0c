#pragma once

// The browsable offline copy of a crawl: fills the capture's "offline"
// folder so the copy can be read from the local disk without any network.
// Every HTML page and style sheet is rewritten (offline_page_rewriter.h,
// offline_links.h) so that references to crawled resources point to their
// offline files by relative links; every other resource is placed unchanged
// (a hard link, else a copy). The copy's entry page "offline/index.html" is
// the start page itself, or a second copy of it, or, for a crawl with several
// entry points, the generated index page.
//
// Runs on the job thread; Stop takes effect between files (and between the
// blocks of a copy). Every file is created new; on an error the call stops
// at once and the files written so far stay (the caller drops the whole
// capture folder).

#include <filesystem>
#include <functional>
#include <optional>
#include <span>

#include "moor-core/base/result.h"
#include "moor-core/records/crawl_report.h"
#include "moor-core/records/crawl_store.h"
#include "moor-core/storage/free_space.h"
#include "moor-core/url/url.h"

namespace moor::web {

// The rendered page stored for a request (URL as requested, request
// headers); nothing when none is stored; the store's error otherwise.
using RenderedPageReader =
    std::function<Result<std::optional<crawl::RenderedPage>>(const Url& url, const crawl::RequestHeaders& headers)>;

// What the crawl hands to the offline writer.
struct OfflineCopyInput {
  // Holds "original" (every resource's body at its original_path) and
  // "offline" (present and empty).
  std::filesystem::path output_folder;
  // The crawl had several entry points (use_sitemap, or additional start
  // URLs): the copy gets the generated index page, which the crawl reserved
  // "offline/index.html" for.
  bool index_page = false;
  // The report's resources, in report order; the first is the start page.
  // Read: url, final_url, aliases, original_path, offline_path,
  // content_type, rendered, request_headers.
  std::span<const crawl::Resource> resources;
  // Reads the rendered page of a resource marked `rendered`.
  RenderedPageReader read_rendered_page;
  storage::FreeSpaceProbe probe;
};

// The index page rule of a report: use_sitemap, or any additional start URL.
[[nodiscard]] bool offline_index_page_wanted(const crawl::Report& report);

// Writes the offline copy. Failures: Cancelled; a final_url that does not
// parse; a rendered resource whose url parse_start_url refuses, whose page
// the reader cannot read, or whose page is missing ("Could not capture the
// rendered page"); an original_path that leaves "original/" or an offline
// path that leaves "offline/" ("Invalid path in the offline copy: …"); a
// body of an HTML page or style sheet that cannot be read or is over 32 MiB;
// a folder or file that cannot be created, placed or written (an existing
// file, a full disk); the index page's error.
[[nodiscard]] Result<void> write_offline_copy(const OfflineCopyInput& input);

}  // namespace moor::web
