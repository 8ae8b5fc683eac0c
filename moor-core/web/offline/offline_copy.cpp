/*
 * Goes through the crawled resources in order and gives each one its file in the offline folder.
 * The link map is built from all resources first, so a page can point to a file that is written
 * later. A resource is either placed unchanged or turned into text, from the stored rendered page
 * or the decoded body, and then rewritten for each target path. The generated index page, if
 * wanted, comes last. The first failure ends the run.
 */
#include "moor-core/web/offline/offline_copy.h"

#include <string>
#include <vector>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/links/body_decoding.h"
#include "moor-core/web/offline/offline_folder.h"
#include "moor-core/web/offline/offline_index_page.h"
#include "moor-core/web/offline/offline_link_map.h"
#include "moor-core/web/offline/offline_links.h"
#include "moor-core/web/offline/offline_page_rewriter.h"
#include "moor-core/web/offline/offline_paths.h"
#include "moor-core/web/scope/content_type.h"
#include "moor-core/web/start_url.h"

namespace moor::web {
namespace {

// The crawl admits no HTML page or style sheet larger than this.
constexpr std::uint64_t kMaxRewrittenBody = 33554432;

// Swaps the prefix so that one path check serves both folders: "original/7" is checked as
// "offline/7". A path without the prefix is refused whatever the check says.
Result<std::filesystem::path> body_path(const std::filesystem::path& output, std::string_view original_path) {
  // The same rule as offline paths, under "original/".
  constexpr std::string_view kOriginal = "original/";
  std::string as_offline = "offline/";
  if (original_path.starts_with(kOriginal)) as_offline += original_path.substr(kOriginal.size());
  if (!original_path.starts_with(kOriginal) || !is_safe_offline_path(as_offline)) {
    return Error::format(ErrorKind::InvalidInput, texts::kInvalidOfflinePath, {original_path});
  }
  return output / std::filesystem::path(std::string(original_path));
}

Result<std::string> read_body(const std::filesystem::path& path) {
  platform::FileHandle file = TRY(platform::open_file(path, platform::OpenMode::Read));
  if (TRY(file.size()) > kMaxRewrittenBody) {
    return Error(ErrorKind::InvalidData, texts::kResponseExceedsResourceSizeLimit.str());
  }
  std::string bytes;
  std::vector<std::byte> block(65536);
  for (;;) {
    const std::size_t got = TRY(file.read_some(block));
    if (got == 0) break;
    // The size was checked on opening, but the file may yield more than that while it is read.
    // Testing before the append keeps the text within the limit.
    if (bytes.size() + got > kMaxRewrittenBody) {
      return Error(ErrorKind::InvalidData, texts::kResponseExceedsResourceSizeLimit.str());
    }
    bytes.append(reinterpret_cast<const char*>(block.data()), got);
  }
  return bytes;
}

enum class Mode : unsigned char { Place, Page, StyleSheet };

}  // namespace

bool offline_index_page_wanted(const crawl::Report& report) {
  return report.limits.use_sitemap || !report.limits.additional_urls.empty();
}

Result<void> write_offline_copy(const OfflineCopyInput& input) {
  OfflineFolder folder = TRY(OfflineFolder::open(input.output_folder, input.probe));
  const OfflineLinkMap map = build_offline_link_map(input.resources);

  for (std::size_t i = 0; i < input.resources.size(); ++i) {
    const crawl::Resource& resource = input.resources[i];
    TRY(check_cancelled());
    const std::filesystem::path source = TRY(body_path(input.output_folder, resource.original_path));
    // Parsed for placed resources too, so a bad final URL fails the copy even where no link is
    // rewritten.
    const Url base = TRY(Url::parse(resource.final_url));
    const bool is_html = is_html_content_type(resource.content_type);

    Mode mode = Mode::Place;
    std::string text;
    std::optional<crawl::RenderedPage> rendered;
    // A rendered page takes precedence over the content type, and its original body is not read.
    if (resource.rendered) {
      const Url url = TRY(parse_start_url(resource.url));
      if (input.read_rendered_page) rendered = TRY(input.read_rendered_page(url, resource.request_headers));
      // Reached when no page is stored and also when no reader was given.
      if (!rendered) return Error(texts::kCouldNotCaptureRenderedPage);
      text = std::move(rendered->html);
      mode = Mode::Page;
    } else if (is_html || is_css_content_type(resource.content_type)) {
      text = decode_body(TRY(read_body(source)), resource.content_type);
      mode = is_html ? Mode::Page : Mode::StyleSheet;
    }

    // The start page may need two files. Each is rewritten separately, because relative links
    // depend on the folder: "../img/x.png" from "offline/docs/start.html" is "img/x.png" from
    // "offline/index.html".
    std::vector<std::string_view> targets{resource.offline_path};
    if (!input.index_page && i == 0 && is_html && resource.offline_path != kOfflineIndexPath) {
      targets.push_back(kOfflineIndexPath);
    }
    for (std::string_view target : targets) {
      if (mode == Mode::Place) {
        TRY(folder.place(source, target));
        continue;
      }
      OfflineRewriteContext context{base, offline_placeholder_url(target), {}, &map};
      // Only the HTML was moved out of the rendered page above; its request list is still intact
      // here.
      if (rendered) context.requests = rendered->requests;
      const std::string output =
          mode == Mode::Page ? rewrite_offline_page(text, base, context) : rewrite_css(text, context);
      TRY(folder.write_new(target, output));
    }
  }

  if (input.index_page) TRY(write_offline_index_page(folder, input.resources));
  return ok();
}

}  // namespace moor::web
