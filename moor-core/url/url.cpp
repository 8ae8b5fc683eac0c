/*
 * Reads the components of a URL as slices of its serialised string and edits them in place. The
 * offsets are the shared state: readers turn a pair of them into a view, and a setter that changes
 * the string must also move the offsets behind the change. Query and fragment setters cut and
 * rebuild the tail, credential setters replace the bytes before the host through splice, and a new
 * path segment is inserted at the path's end.
 */
#include "moor-core/url/url.h"

#include "moor-core/url/percent_encoding.h"
#include "moor-core/url/url_scheme.h"

namespace moor {

// The 3 is the length of "://". Without a host there is no "//", so the distance would mean
// nothing and the host kind is tested first.
bool Url::has_credentials() const { return m_host_kind != HostKind::None && m_host_start > m_scheme_end + 3; }

std::string_view Url::username() const {
  if (!has_credentials()) return {};
  return view(m_scheme_end + 3, m_username_end);
}

std::string_view Url::password() const {
  if (!has_credentials() || m_username_end + 1 >= m_host_start) return {};
  return view(m_username_end + 1, m_host_start - 1);
}

std::optional<std::uint16_t> Url::port_or_default() const {
  if (m_port) return m_port;
  return url::default_port(scheme());
}

std::vector<std::string_view> Url::path_segments() const {
  std::vector<std::string_view> segments;
  if (m_opaque_path) return segments;
  std::string_view p = path();
  while (!p.empty()) {
    // Drops the leading slash of the segment. "/" therefore gives one empty segment, and "/a/"
    // gives "a" and an empty one.
    p.remove_prefix(1);
    const auto slash = p.find('/');
    segments.push_back(p.substr(0, slash));
    if (slash == std::string_view::npos) break;
    p.remove_prefix(slash);
  }
  return segments;
}

std::optional<std::string_view> Url::query() const {
  if (m_query_start == kNone) return std::nullopt;
  const std::uint32_t end = m_fragment_start != kNone ? m_fragment_start : static_cast<std::uint32_t>(m_href.size());
  return view(m_query_start + 1, end);
}

std::optional<std::string_view> Url::fragment() const {
  if (m_fragment_start == kNone) return std::nullopt;
  return view(m_fragment_start + 1, static_cast<std::uint32_t>(m_href.size()));
}

std::string_view Url::host_and_port() const { return view(m_host_start, authority_end()); }

std::string_view Url::search() const {
  const auto q = query();
  if (!q || q->empty()) return {};
  // The 1 covers the "?", which query() leaves out.
  return view(m_query_start, m_query_start + 1 + static_cast<std::uint32_t>(q->size()));
}

std::string_view Url::hash() const {
  const auto f = fragment();
  if (!f || f->empty()) return {};
  return view(m_fragment_start, static_cast<std::uint32_t>(m_href.size()));
}

std::string Url::origin() const {
  const std::string_view s = scheme();
  if (s == "blob") {
    auto inner = Url::parse(path());
    // The inner URL must be http or https, so this call can't reach the blob branch again.
    if (inner && (inner->scheme() == "http" || inner->scheme() == "https")) return inner->origin();
    return "null";
  }
  if (!m_special || s == "file") return "null";
  std::string out;
  out.reserve(s.size() + 3 + host_and_port().size());
  out.append(s).append("://").append(host_and_port());
  return out;
}

void Url::splice(std::uint32_t from, std::uint32_t to, std::string_view with) {
  m_href.replace(from, to - from, with);
  const auto delta = static_cast<std::int64_t>(with.size()) - static_cast<std::int64_t>(to - from);
  auto move = [&](std::uint32_t& offset) {
    if (offset != kNone && offset >= to) offset = static_cast<std::uint32_t>(offset + delta);
  };
  // Offsets at `to` belong to what follows the replaced range, except the
  // end of the username, which the credential setters place themselves.
  move(m_host_start);
  move(m_host_end);
  move(m_path_start);
  move(m_query_start);
  move(m_fragment_start);
}

void Url::set_fragment(std::optional<std::string_view> fragment) {
  if (m_fragment_start != kNone) {
    m_href.resize(m_fragment_start);
    m_fragment_start = kNone;
  }
  if (!fragment) return;
  m_fragment_start = static_cast<std::uint32_t>(m_href.size());
  m_href.push_back('#');
  url::percent_encode_append(m_href, *fragment, url::EncodeSet::Fragment);
}

void Url::set_query(std::optional<std::string_view> query) {
  std::string tail;
  // The tail keeps its "#" and its existing encoding, so it is put back without being encoded
  // again.
  if (m_fragment_start != kNone) tail.assign(m_href, m_fragment_start);
  // path_end() depends on both offsets, so they are cleared only after the cut.
  m_href.resize(path_end());
  m_query_start = kNone;
  m_fragment_start = kNone;
  if (query) {
    m_query_start = static_cast<std::uint32_t>(m_href.size());
    m_href.push_back('?');
    url::percent_encode_append(m_href, *query, m_special ? url::EncodeSet::SpecialQuery : url::EncodeSet::Query);
  }
  if (!tail.empty()) {
    m_fragment_start = static_cast<std::uint32_t>(m_href.size());
    m_href.append(tail);
  }
}

namespace {

bool can_have_credentials(const Url& u) {
  return u.host_kind() != HostKind::None && u.host_kind() != HostKind::Empty && u.scheme() != "file";
}

}  // namespace

bool Url::set_username(std::string_view username) {
  if (!can_have_credentials(*this)) return false;
  // A copy, since the view would not survive the change to href. It is already encoded and is
  // written back as it stands.
  const std::string password_part(password());
  std::string info = url::percent_encode(username, url::EncodeSet::Userinfo);
  const auto user_len = static_cast<std::uint32_t>(info.size());
  if (!password_part.empty()) info.append(":").append(password_part);
  if (!info.empty()) info.push_back('@');
  splice(m_scheme_end + 3, m_host_start, info);
  // splice leaves this offset alone. With neither name nor password it equals the new host start,
  // the state that means no credentials.
  m_username_end = m_scheme_end + 3 + user_len;
  return true;
}

bool Url::set_password(std::string_view password) {
  if (!can_have_credentials(*this)) return false;
  std::string info(username());
  const auto user_len = static_cast<std::uint32_t>(info.size());
  const std::string encoded = url::percent_encode(password, url::EncodeSet::Userinfo);
  // An empty password drops the ":" as well; an empty username with a password gives ":p@".
  if (!encoded.empty()) info.append(":").append(encoded);
  if (!info.empty()) info.push_back('@');
  splice(m_scheme_end + 3, m_host_start, info);
  m_username_end = m_scheme_end + 3 + user_len;
  return true;
}

void Url::clear_credentials() {
  if (!has_credentials()) return;
  splice(m_scheme_end + 3, m_host_start, {});
  m_username_end = m_host_start;
}

bool Url::push_path_segment(std::string_view segment) {
  if (m_opaque_path) return false;
  std::string piece;
  // With the path "/" the existing slash is reused. Otherwise "/a" plus "b" inserts "/b", and an
  // empty segment adds just a slash.
  if (path() != "/") piece.push_back('/');
  url::percent_encode_append(piece, segment,
                             m_special ? url::EncodeSet::SpecialPathSegment : url::EncodeSet::PathSegment);
  // Dot segments, also in their "%2e" forms, would be read back as moves.
  const std::string_view written = std::string_view(piece).substr(!piece.empty() && piece.front() == '/' ? 1 : 0);
  // Encoding leaves "%" alone, so "%2e" arrives here unchanged and must be caught too. Skipping
  // counts as success.
  if (url::is_single_dot(written) || url::is_double_dot(written)) return true;
  const std::uint32_t end = path_end();
  const auto grow = static_cast<std::uint32_t>(piece.size());
  m_href.insert(end, piece);
  // Query and fragment lie behind the insertion point; the other offsets lie before it and stay
  // valid.
  if (m_query_start != kNone) m_query_start += grow;
  if (m_fragment_start != kNone) m_fragment_start += grow;
  return true;
}

}  // namespace moor
