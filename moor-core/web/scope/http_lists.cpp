/*
 * Checks the syntax of the crawl's list settings and parses the CDN origins. Validation goes from
 * sizes to paths to media types and stops at the first error. Additional URLs and CDN origins are
 * only measured there; their parsing comes later, when the scope is built.
 */
#include "moor-core/web/scope/http_lists.h"

#include <array>

#include "moor-core/texts/web_texts.h"
#include "moor-core/web/start_url.h"
#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

// An empty list passes, but an empty entry in a list does not.
bool list_sizes_ok(const std::vector<std::string>& list) {
  if (list.size() > kMaxHttpListEntries) return false;
  for (const std::string& entry : list) {
    if (entry.empty() || entry.size() > kMaxHttpListEntryBytes) return false;
  }
  return true;
}

// Only literal characters are tested, so an escape such as "%20" passes.
bool path_ok(std::string_view path) {
  if (path.empty() || path.front() != '/') return false;
  if (path.find_first_of("#?\\") != std::string_view::npos) return false;
  return !contains_space(path);
}

// The restricted-name characters of media types (RFC 6838).
bool is_restricted_name(std::string_view text) {
  if (text.empty()) return false;
  for (char c : text) {
    bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && std::string_view("!#$&+-.^_").find(c) == std::string_view::npos) return false;
  }
  return true;
}

bool media_type_ok(std::string_view entry) {
  std::size_t slash = entry.find('/');
  if (slash == std::string_view::npos) return false;
  std::string_view subtype = entry.substr(slash + 1);
  return is_restricted_name(entry.substr(0, slash)) && (subtype == "*" || is_restricted_name(subtype));
}

}  // namespace

Result<void> validate_http_lists(const HttpOptions& options) {
  const std::array<const std::vector<std::string>*, 5> lists{&options.additional_urls, &options.cdn_origins,
                                                             &options.include_paths, &options.exclude_paths,
                                                             &options.resource_types};
  // Sizes of all five lists come first, so an oversized type list is reported before a malformed
  // path.
  for (const auto* list : lists) {
    if (!list_sizes_ok(*list)) return Error(texts::kEachHttpListCanContainUpTo32);
  }
  for (const auto* list : {&options.include_paths, &options.exclude_paths}) {
    for (const std::string& path : *list) {
      if (!path_ok(path)) return Error(texts::kEnterPathsStartingWithWithoutSpacesQueryStrings);
    }
  }
  for (const std::string& type : options.resource_types) {
    if (!media_type_ok(type)) return Error(texts::kEnterMimeTypesSuchAsTextCssOr);
  }
  return ok();
}

Result<std::vector<Url>> parse_cdn_origins(const std::vector<std::string>& texts) {
  std::vector<Url> origins;
  origins.reserve(texts.size());
  // An error leaves the function at once, and the origins parsed so far are discarded.
  for (const std::string& text : texts) origins.push_back(TRY(validate_cdn_origin(text)));
  return origins;
}

}  // namespace moor::web
