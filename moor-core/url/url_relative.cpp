// Relative references between two URLs of one origin, for links between the
// pages of an offline copy.
#include "moor-core/url/url.h"

namespace moor {
namespace {

// The first segment of a relative path may not hold ":" (it would read as a
// scheme) and may not be empty (the reference would start with "//").
bool needs_dot_prefix(std::string_view rest) {
  if (rest.empty() || rest.front() == '/') return true;
  const auto slash = rest.find('/');
  return rest.substr(0, slash).find(':') != std::string_view::npos;
}

}  // namespace

std::optional<std::string> Url::make_relative(const Url& target) const {
  if (m_opaque_path || target.m_opaque_path || !has_host() || !target.has_host()) return std::nullopt;
  if (scheme() == "file") return std::nullopt;  // drive letters resolve differently
  if (view(0, authority_end()) != target.view(0, target.authority_end())) return std::nullopt;
  const std::string_view base_path = path();
  const std::string_view target_path = target.path();
  if (base_path.empty() || target_path.empty()) return std::nullopt;

  std::string rel;
  if (base_path == target_path) {
    const auto tq = target.query();
    if (tq != query()) {
      if (tq) {
        rel.append("?").append(*tq);
      } else {
        const std::string_view last = target_path.substr(target_path.rfind('/') + 1);
        if (needs_dot_prefix(last)) rel.append("./");
        rel.append(last);
      }
    }
  } else {
    const std::string_view base_dir = base_path.substr(0, base_path.rfind('/') + 1);
    std::size_t common = 0;
    for (std::size_t i = 0; i < base_dir.size() && i < target_path.size(); ++i) {
      if (base_dir[i] != target_path[i]) break;
      if (base_dir[i] == '/') common = i + 1;
    }
    std::size_t ups = 0;
    for (std::size_t i = common; i < base_dir.size(); ++i) {
      if (base_dir[i] == '/') ++ups;
    }
    const std::string_view rest = target_path.substr(common);
    for (std::size_t i = 0; i < ups; ++i) rel.append("../");
    if (ups == 0 && needs_dot_prefix(rest)) rel.append("./");
    rel.append(rest);
    if (const auto tq = target.query()) rel.append("?").append(*tq);
  }
  if (const auto f = target.fragment()) rel.append("#").append(*f);
  return rel;
}

}  // namespace moor
