/*
 * Draws the crawl preview under the form and the chooser for a folder on the server. A preview
 * goes through three states: a button to start it, a progress row with cancel while a request is
 * pending, and the paged list once a result is stored. The chooser shows one listing at a time;
 * each step up, down or home sends a message asking for another. Neither keeps state of its own:
 * page number and listing come from the editing state.
 */
#include <algorithm>

#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/texts/web_texts.h"
#include "quillmoor/app/error_text.h"
#include "quillmoor/app/view_editor.h"

// The crawl preview list under an HTTP project's form and the remote folder
// chooser that replaces the form while a listing is shown.
namespace quillmoor::editor_view {
namespace {

constexpr std::uint64_t kPreviewPageRows = 40;
constexpr std::size_t kKeptIssues = 500;

// One line of the list. The url points into the preview, which must stay alive and unchanged while
// the rows are used; the reason is a copy.
struct PreviewRow {
  const std::string* url;
  std::string reason;
};

// Issues come first, then skipped links, then the pages in scope, so what needs attention is on
// the first pages of a long list.
std::vector<PreviewRow> preview_rows(const moor::web::CrawlPreview& preview) {
  std::vector<PreviewRow> rows;
  for (const auto& issue : preview.issues) rows.push_back({&issue.url, issue.reason});
  for (const auto& skipped : preview.omissions) rows.push_back({&skipped.url, skipped.reason});
  const std::string in_scope = moor::texts::kInCrawlScope.str();
  for (const std::string& url : preview.urls) rows.push_back({&url, in_scope});
  return rows;
}

Element preview_list(const moor::web::CrawlPreview& preview, std::uint64_t stored_page) {
  std::vector<Element> items;
  items.push_back(text(moor::format_text(moor::texts::kEligibleSkippedIssues,
                                         {std::to_string(preview.urls.size()), std::to_string(preview.omitted_count),
                                          std::to_string(preview.issues.size())}))
                      .with_id("preview-summary")
                      .with_face(Face::InterBold)
                      .with_size(14));
  if (preview.partial)
    items.push_back(text(moor::texts::kPartialBackupSuffix.str()).with_size(13).with_tone(Tone::Muted));
  // Two signs that the lists are cut short: the issues have exactly reached their cap, or more
  // links were skipped than the preview kept. The issues have no separate total to compare with,
  // so exactly 500 counts as cut.
  if (preview.issues.size() == kKeptIssues || preview.omitted_count > preview.omissions.size()) {
    items.push_back(hint(moor::texts::kShowingUpTo500SkippedLinksAnd500));
  }
  const std::vector<PreviewRow> rows = preview_rows(preview);
  // Rounds up: 81 rows give (81 + 39) / 40 = 3 pages. An empty list still has one page, which
  // keeps pages - 1 below from wrapping around.
  const std::uint64_t pages = std::max<std::uint64_t>(1, (rows.size() + kPreviewPageRows - 1) / kPreviewPageRows);
  // The stored page may lie past the end, for example when a new preview is shorter; it is then
  // shown as the last page.
  const std::uint64_t page = std::min(stored_page, pages - 1);
  if (pages >= 2) {
    std::optional<Message> previous;
    if (page > 0) previous = msg::PreviewPage{page - 1};
    std::optional<Message> next;
    if (page + 1 < pages) next = msg::PreviewPage{page + 1};
    items.push_back(
        row({action_button(moor::texts::kPrevious.str(), std::move(previous)).with_id("preview-previous"),
             text(std::to_string(page + 1) + " / " + std::to_string(pages)).with_id("preview-page").with_size(13),
             action_button(moor::texts::kNext.str(), std::move(next)).with_id("preview-next")})
            .with_spacing(8)
            .centered());
  }
  // The last page can be short: with 81 rows, page 2 runs from row 80 to 81 and draws one row.
  const std::uint64_t end = std::min<std::uint64_t>(rows.size(), (page + 1) * kPreviewPageRows);
  for (std::uint64_t i = page * kPreviewPageRows; i < end; ++i) {
    // The id uses the row's index in the whole list, so page 1 begins with preview-row-40.
    items.push_back(column({text(*rows[i].url).with_face(Face::Mono).with_size(12),
                            text(rows[i].reason).with_size(12).with_tone(Tone::Muted)})
                        .with_id("preview-row-" + std::to_string(i))
                        .with_spacing(2));
  }
  return column(std::move(items)).with_spacing(6);
}

}  // namespace

Element crawl_preview_block(const Form& f) {
  // A token means a preview is running. Its cancel button does not look at the enabled flag, so
  // the request can be stopped while the form is locked.
  if (f.state.editing.preview_request.token) {
    return row({text(moor::texts::kCheckingPagesAndAssetsEllipsis.str()).with_size(13),
                action_button(moor::texts::kCancel.str(), msg::CancelPreview{}).with_id("preview-cancel")})
        .with_spacing(10)
        .centered();
  }
  std::optional<Message> start;
  if (f.enabled) start = msg::PreviewCrawl{};
  std::vector<Element> items;
  items.push_back(action_button(moor::texts::kPreviewCrawl.str(), std::move(start)).with_id("preview-crawl"));
  items.push_back(hint(moor::texts::kPreviewListsPagesResourcesAndReasonsForSkips));
  if (f.editor.crawl_preview) items.push_back(preview_list(*f.editor.crawl_preview, f.editor.crawl_preview_page));
  return column(std::move(items)).with_spacing(6).with_id("crawl-preview");
}

// Trailing slashes are dropped first: "/var/www/" gives "/var" and "/var" gives "/". The root
// itself becomes empty and has no parent, nor does a bare name such as "www".
std::string remote_parent_path(std::string_view path) {
  while (!path.empty() && path.back() == '/') path.remove_suffix(1);
  const std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return {};
  if (slash == 0) return "/";
  return std::string(path.substr(0, slash));
}

Element folder_chooser(const AppState& state, const RemoteListing& listing) {
  const bool enabled = may_act(state);
  auto when_enabled = [enabled](Message m) -> std::optional<Message> {
    return enabled ? std::optional<Message>(std::move(m)) : std::nullopt;
  };
  std::vector<Element> items;
  items.push_back(text(moor::texts::kChooseFolderOnServer.str()).with_face(Face::InterBold).with_size(18));
  items.push_back(
      text(listing.path).with_id("chooser-path").with_face(Face::Mono).with_size(12).with_tone(Tone::Muted));
  const std::string parent = remote_parent_path(listing.path);
  std::optional<Message> up;
  // Stays empty at the root, so the parent button has nothing to send there.
  if (!parent.empty()) up = when_enabled(msg::BrowseRemoteFolder{parent});
  items.push_back(row({action_button(moor::texts::kHomeFolder.str(), when_enabled(msg::BrowseRemoteFolder{}))
                           .with_id("chooser-home"),
                       action_button(moor::texts::kParentFolder.str(), std::move(up)).with_id("chooser-parent")})
                      .with_spacing(8));
  if (listing.error) {
    std::optional<std::string> again;
    // A failed listing is asked for again under its own path; with no path known, the request goes
    // out without one.
    if (!listing.path.empty()) again = listing.path;
    items.push_back(text(error_text(*listing.error)).with_id("chooser-error").with_size(13).wrapped());
    items.push_back(action_button(moor::texts::kRetry.str(), when_enabled(msg::BrowseRemoteFolder{again}))
                        .with_id("chooser-retry"));
  } else if (listing.folders.empty()) {
    items.push_back(text(moor::texts::kThisFolderHasNoSubfolders.str()).with_size(13).with_tone(Tone::Muted));
  } else {
    // Dropping trailing slashes lets the join below add exactly one: the root "/" becomes "" and
    // gives "/etc", not "//etc".
    std::string base = listing.path;
    while (!base.empty() && base.back() == '/') base.pop_back();
    std::vector<Element> folders;
    for (const std::string& name : listing.folders) {
      folders.push_back(action_button(name, when_enabled(msg::BrowseRemoteFolder{base + "/" + name}))
                            .with_id("chooser-folder-" + name));
    }
    items.push_back(column(std::move(folders)).with_spacing(4));
  }
  std::optional<Message> choose;
  // A folder that could not be listed cannot be chosen; cancel, home and retry remain available.
  if (!listing.error) choose = when_enabled(msg::ChooseRemoteFolder{});
  items.push_back(row({action_button(moor::texts::kCancel.str(), when_enabled(msg::CloseFolderChooser{}))
                           .with_id("chooser-cancel"),
                       action_button(moor::texts::kChooseThisFolder.str(), std::move(choose), ButtonColours::Primary)
                           .with_id("chooser-choose")})
                      .with_spacing(8));
  return card(column(std::move(items)).with_spacing(10)).with_id("folder-chooser");
}

}  // namespace quillmoor::editor_view
