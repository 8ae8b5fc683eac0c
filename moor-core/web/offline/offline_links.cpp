/*
 * Rewrites references for the offline copy. resolve_offline_link settles texts that need no
 * lookup, then looks up the URL as written and in normalised form, and builds the new text from
 * the target found. rewrite_css applies it to the references found in a style sheet and copies the
 * text between them.
 */
#include "moor-core/web/offline/offline_links.h"

#include <vector>

#include "moor-core/web/links/css_references.h"
#include "moor-core/web/scope/url_rules.h"
#include "moor-core/web/start_url.h"
#include "moor-core/web/white_space.h"

namespace moor::web {

std::optional<std::string> resolve_offline_link(const OfflineRewriteContext& context, std::string_view text,
                                                LinkKind kind) {
  // Trimming is just for the test; the text is returned with its white space, so " #top" stays "
  // #top".
  if (trim_space(text).starts_with('#') || (text.size() >= 5 && text.starts_with("data:"))) {
    return std::string(text);
  }

  // Parsed separately from resolve_link because this form still has the fragment, which is put
  // back after the lookup.
  Result<Url> joined = Url::parse(text, context.base);
  std::optional<std::string> fragment;
  if (joined && joined->fragment()) fragment = std::string(*joined->fragment());

  std::optional<Url> normalised = resolve_link(context.base, text);
  if (!normalised) return kind == LinkKind::Page ? std::optional<std::string>("#") : std::nullopt;

  std::vector<Url> candidates;
  if (joined) {
    // The exact form goes first, so a page crawled as "/p?utm_source=a" is found under that name
    // before the form without the tracking parameter is tried. An equal form is not added twice.
    if (Result<Url> exact = parse_start_url(joined->href()); exact && exact->href() != normalised->href()) {
      candidates.push_back(std::move(*exact));
    }
  }
  candidates.push_back(*normalised);

  const OfflineTarget* hit = nullptr;
  for (const Url& candidate : candidates) {
    if (context.map == nullptr) break;
    hit = find_offline_target(*context.map, candidate, kind, context.requests);
    if (hit != nullptr) break;
  }

  auto with_fragment = [&](std::string out) {
    if (fragment) {
      out += '#';
      out += *fragment;
    }
    return out;
  };
  if (hit == nullptr) {
    if (kind != LinkKind::Page) return std::nullopt;
    return with_fragment(normalised->href());
  }
  std::string relative = relative_offline_reference(context.page, hit->placeholder);
  // Empty means the page links to itself. With a fragment, "#intro" is enough; without one, the
  // file name is taken from the placeholder, already percent-encoded.
  if (relative.empty() && !fragment) {
    const std::vector<std::string_view> segments = hit->placeholder.path_segments();
    return segments.empty() ? std::string() : std::string(segments.back());
  }
  return with_fragment(std::move(relative));
}

std::string rewrite_css(std::string_view css, const OfflineRewriteContext& context) {
  const std::vector<CssReference> references = scan_css_references(css);
  if (references.empty()) return std::string(css);
  std::string out;
  out.reserve(css.size() + references.size() * 8);
  std::size_t copied = 0;
  // Relies on references in ascending order without overlap: `copied` marks the end of the last
  // one, and a smaller match_begin would make the unsigned subtraction wrap.
  for (const CssReference& reference : references) {
    out.append(css, copied, reference.match_begin - copied);
    copied = reference.match_end;
    const std::string_view value = css.substr(reference.value_begin, reference.value_end - reference.value_begin);
    const bool import = reference.is_import();
    // "data:," is an empty resource, so the rule stays well formed while nothing is fetched from
    // the site.
    const std::string target =
        resolve_offline_link(context, value, import ? LinkKind::Style : LinkKind::StyleAsset).value_or("data:,");
    out += import ? "@import \"" : "url(\"";
    for (char ch : target) {
      if (ch == '"') {
        out += "%22";
      } else {
        out += ch;
      }
    }
    out += import ? "\"" : "\")";
  }
  out.append(css, copied);
  return out;
}

}  // namespace moor::web
