// The basic URL parser of the URL Standard, writing the serialisation as it
// goes. The standard's states appear as member functions in the order the
// serialisation is produced: scheme, authority, path, query, fragment. The
// path is always the tail of the output while it is parsed, so the
// standard's "shorten the path" is a truncation.
#include <algorithm>

#include "moor-core/url/percent_encoding.h"
#include "moor-core/url/url.h"
#include "moor-core/url/url_scheme.h"

namespace moor {

using url::EncodeSet;
using url::is_double_dot;
using url::is_single_dot;
using url::percent_encode_append;

namespace {

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_scheme_char(char c) { return is_alpha(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.'; }
char to_lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + 32) : c; }

// Accepts '|' as well as ':'; path_state rewrites the bar to a colon.
bool is_windows_drive_letter(std::string_view s) {
  return s.size() == 2 && is_alpha(s[0]) && (s[1] == ':' || s[1] == '|');
}
// The letter must be the whole text or be followed by a delimiter: "C|/x" matches, "C|x" does not.
bool starts_with_windows_drive_letter(std::string_view s) {
  if (s.size() < 2 || !is_windows_drive_letter(s.substr(0, 2))) return false;
  if (s.size() == 2) return true;
  const char c = s[2];
  return c == '/' || c == '\\' || c == '?' || c == '#';
}

bool is_c0_or_space(char c) { return static_cast<unsigned char>(c) <= 0x20; }
bool is_tab_or_newline(char c) { return c == '\t' || c == '\n' || c == '\r'; }

}  // namespace

// One parser object serves one parse. m_p moves forward through m_in while the serialisation grows
// in m_url, and each state records the offsets of its part as it writes. States end by returning
// the next state's result, so the first error travels straight back to run.
class UrlParser {
 public:
  UrlParser(std::string_view input, const Url* base) : m_base(base) {
    while (!input.empty() && is_c0_or_space(input.front())) input.remove_prefix(1);
    while (!input.empty() && is_c0_or_space(input.back())) input.remove_suffix(1);
    if (std::any_of(input.begin(), input.end(), is_tab_or_newline)) {
      m_cleaned.reserve(input.size());
      for (char c : input) {
        if (!is_tab_or_newline(c)) m_cleaned.push_back(c);
      }
      // m_in may end up viewing m_cleaned, a member of this object, so copying or moving the
      // parser could leave the view dangling.
      input = m_cleaned;
    }
    m_in = input;
  }

  Result<Url> run() {
    // Offsets are 32-bit and Url::kNone marks an absent one. Percent-encoding can still lengthen
    // the text, so finish tests the size again.
    if (m_in.size() >= Url::kNone / 2) return make_url_error(UrlError::Overflow);
    out().reserve(m_in.size() + 8);
    if (auto e = parse_start()) return make_url_error(*e);
    if (auto e = finish()) return make_url_error(*e);
    return std::move(m_url);
  }

 private:
  using Status = std::optional<UrlError>;
  static constexpr char kEof = '\0';

  std::string& out() { return m_url.m_href; }
  [[nodiscard]] std::uint32_t size() const { return static_cast<std::uint32_t>(m_url.m_href.size()); }
  [[nodiscard]] bool at_end() const { return m_p >= m_in.size(); }
  // The current byte; kEof at the end (a NUL inside the input never acts as
  // a delimiter because every test of kEof also tests at_end()).
  [[nodiscard]] char cur() const { return at_end() ? kEof : m_in[m_p]; }
  [[nodiscard]] std::string_view rest() const { return m_in.substr(std::min(m_p, m_in.size())); }
  // A backslash counts as a slash in special schemes only.
  [[nodiscard]] bool is_slash(char c) const { return !at_end() && (c == '/' || (m_url.m_special && c == '\\')); }
  [[nodiscard]] bool scheme_is_file() const { return m_url.scheme() == "file"; }

  Status parse_start() {
    std::size_t i = 0;
    if (!m_in.empty() && is_alpha(m_in[0])) {
      while (i < m_in.size() && is_scheme_char(m_in[i])) ++i;
    }
    // Nothing has been written before this test, so text such as "a/b" or "1a:b" reaches no_scheme
    // with an empty output.
    if (i > 0 && i < m_in.size() && m_in[i] == ':') {
      for (std::size_t k = 0; k < i; ++k) out().push_back(to_lower(m_in[k]));
      out().push_back(':');
      // The offset of the colon: 4 for "http:". It is set before the scheme is looked up on the
      // next line.
      m_url.m_scheme_end = static_cast<std::uint32_t>(i);
      m_url.m_special = url::is_special_scheme(m_url.scheme());
      m_p = i + 1;
      return after_scheme();
    }
    return no_scheme();
  }

  Status after_scheme() {
    if (scheme_is_file()) return file_state();
    if (m_url.m_special) {
      // With a base of the same special scheme, "http:x" is relative to that base. Without one,
      // "http:x" means the host x.
      if (m_base != nullptr && m_base->scheme() == m_url.scheme()) {
        if (rest().starts_with("//")) {
          m_p += 2;
          return authority_ignoring_slashes();
        }
        return relative_state();
      }
      return authority_ignoring_slashes();
    }
    if (rest().starts_with("/")) {
      ++m_p;
      if (rest().starts_with("/")) {
        ++m_p;
        return authority_state();
      }
      set_no_host();
      // The slash is already consumed, as path_state writes one itself before each segment.
      m_url.m_path_start = size();
      return path_state();
    }
    set_no_host();
    return opaque_path_state();
  }

  Status no_scheme() {
    if (m_base == nullptr) return UrlError::RelativeUrlWithoutBase;
    if (m_base->m_opaque_path) {
      // An opaque path has no segments to resolve against, so just a fragment can be replaced:
      // "#f" on "mailto:x" gives "mailto:x#f".
      if (m_in.empty() || m_in[0] != '#') return UrlError::RelativeUrlWithOpaqueBase;
      // Cuts off the base's fragment but keeps its query.
      const std::uint32_t end = m_base->m_fragment_start != Url::kNone
                                    ? m_base->m_fragment_start
                                    : static_cast<std::uint32_t>(m_base->m_href.size());
      copy_base_fields();
      out().assign(m_base->m_href, 0, end);
      m_url.m_fragment_start = Url::kNone;
      m_p = 1;
      return fragment_state();
    }
    // The scheme goes in first because an authority may be appended straight to it.
    // copy_base_authority later overwrites it with the same scheme when the base's authority is
    // kept.
    out().assign(m_base->m_href, 0, m_base->m_scheme_end + 1);
    m_url.m_scheme_end = m_base->m_scheme_end;
    m_url.m_special = m_base->m_special;
    m_p = 0;
    if (scheme_is_file()) return file_state();
    return relative_state();
  }

  void set_no_host() {
    // All three offsets coincide at the end of the output, which makes the username and host
    // empty.
    m_url.m_username_end = m_url.m_host_start = m_url.m_host_end = size();
    m_url.m_host_kind = HostKind::None;
  }

  // The copied offsets hold only while the output begins with the same text as the base, so
  // callers copy that prefix too and reset the offsets of parts they leave out.
  void copy_base_fields() {
    const Url& b = *m_base;
    m_url.m_scheme_end = b.m_scheme_end;
    m_url.m_username_end = b.m_username_end;
    m_url.m_host_start = b.m_host_start;
    m_url.m_host_end = b.m_host_end;
    m_url.m_path_start = b.m_path_start;
    m_url.m_query_start = b.m_query_start;
    m_url.m_fragment_start = b.m_fragment_start;
    m_url.m_port = b.m_port;
    m_url.m_host_kind = b.m_host_kind;
    m_url.m_special = b.m_special;
    m_url.m_opaque_path = b.m_opaque_path;
  }

  // Copies the base's scheme and authority; the path starts empty.
  void copy_base_authority() {
    copy_base_fields();
    const std::uint32_t end = m_base->authority_end();
    out().assign(m_base->m_href, 0, end);
    m_url.m_path_start = end;
    // The base's query and fragment are not in the output yet, so their copied offsets would point
    // past its end.
    m_url.m_query_start = m_url.m_fragment_start = Url::kNone;
  }

  void copy_base_path() { out().append(m_base->path()); }
  void copy_base_query() {
    // An absent query is skipped, but a present and empty one still writes its '?'.
    if (const auto q = m_base->query()) {
      m_url.m_query_start = size();
      out().push_back('?');
      out().append(*q);
    }
  }

  Status relative_state() {
    const char c = cur();
    if (is_slash(c)) {
      ++m_p;
      const char d = cur();
      if (m_url.m_special && is_slash(d)) return authority_ignoring_slashes();
      if (!at_end() && d == '/') {
        ++m_p;
        return authority_state();
      }
      // A single slash keeps the base's authority and replaces its whole path.
      copy_base_authority();
      return path_state();
    }
    copy_base_authority();
    copy_base_path();
    if (at_end()) {
      copy_base_query();
      return std::nullopt;
    }
    if (c == '?') {
      ++m_p;
      return query_state();
    }
    if (c == '#') {
      copy_base_query();
      ++m_p;
      return fragment_state();
    }
    // Drops the base's last segment together with its slash; path_state then writes the slash and
    // the new segment.
    shorten_path();
    return path_state();
  }

  Status authority_ignoring_slashes() {
    while (!at_end() && (m_in[m_p] == '/' || m_in[m_p] == '\\')) ++m_p;
    return authority_state();
  }

  Status authority_state();
  Status host_state(std::size_t end);
  Status file_state();
  Status file_slash_state();
  Status file_host_state();
  Status path_start_state();
  Status path_state();
  Status opaque_path_state();
  Status query_state();
  Status fragment_state();
  void shorten_path();
  Status finish();

  // Views the caller's text or m_cleaned and owns nothing.
  std::string_view m_in;
  std::size_t m_p = 0;
  std::string m_cleaned;
  // Not owned; null when there is no base. It must stay alive until run returns.
  const Url* m_base;
  Url m_url;
};

UrlParser::Status UrlParser::authority_state() {
  out().append("//");
  const std::uint32_t user_start = size();
  std::size_t end = m_p;
  while (end < m_in.size()) {
    const char c = m_in[end];
    if (c == '/' || c == '?' || c == '#' || (m_url.m_special && c == '\\')) break;
    ++end;
  }
  const std::string_view authority = m_in.substr(m_p, end - m_p);
  // The last '@' ends the userinfo, so in "a@b@h" the host is h and the user "a@b". The first
  // colon then splits off the password, which may contain more colons.
  const auto at = authority.rfind('@');
  if (at != std::string_view::npos) {
    const std::string_view userinfo = authority.substr(0, at);
    const auto colon = userinfo.find(':');
    percent_encode_append(out(), userinfo.substr(0, colon), EncodeSet::Userinfo);
    m_url.m_username_end = size();
    // An empty password loses its colon: "u:@h" is written as "u@h".
    if (colon != std::string_view::npos && colon + 1 < userinfo.size()) {
      out().push_back(':');
      percent_encode_append(out(), userinfo.substr(colon + 1), EncodeSet::Userinfo);
    }
    // Empty credentials, as in "@h" or ":@h", wrote nothing and so get no '@'.
    if (size() > user_start) out().push_back('@');
    m_p += at + 1;
    if (m_p == end) return UrlError::EmptyHost;
  } else {
    m_url.m_username_end = user_start;
  }
  return host_state(end);
}

UrlParser::Status UrlParser::host_state(std::size_t end) {
  std::size_t colon = std::string_view::npos;
  bool in_brackets = false;
  for (std::size_t i = m_p; i < end; ++i) {
    const char c = m_in[i];
    // Colons inside brackets belong to an IPv6 address: in "[::1]:80" the port starts at the last
    // colon.
    if (c == '[') in_brackets = true;
    if (c == ']') in_brackets = false;
    if (c == ':' && !in_brackets) {
      colon = i;
      break;
    }
  }
  const std::string_view host = m_in.substr(m_p, (colon == std::string_view::npos ? end : colon) - m_p);
  if (host.empty() && (colon != std::string_view::npos || m_url.m_special)) return UrlError::EmptyHost;
  m_url.m_host_start = size();
  const auto parsed = url::parse_host(host, m_url.m_special, out());
  if (parsed.error) return parsed.error;
  m_url.m_host_kind = parsed.kind;
  m_url.m_host_end = size();
  if (colon != std::string_view::npos) {
    const std::string_view digits = m_in.substr(colon + 1, end - colon - 1);
    std::uint32_t value = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return UrlError::InvalidPort;
      value = value * 10 + static_cast<std::uint32_t>(c - '0');
      // Testing after each digit stops value from overflowing, however long the text. Leading
      // zeros are accepted: "0080" is 80.
      if (value > 65535) return UrlError::InvalidPort;
    }
    // An empty port, as in "h:", and the scheme's default port are left out of both the text and
    // m_port.
    if (!digits.empty() && url::default_port(m_url.scheme()) != value) {
      m_url.m_port = static_cast<std::uint16_t>(value);
      out().push_back(':');
      out().append(std::to_string(value));
    }
  }
  m_p = end;
  return path_start_state();
}

UrlParser::Status UrlParser::path_start_state() {
  m_url.m_path_start = size();
  const char c = cur();
  if (m_url.m_special) {
    if (is_slash(c)) ++m_p;
    return path_state();
  }
  if (at_end()) return std::nullopt;
  if (c == '?') {
    ++m_p;
    return query_state();
  }
  if (c == '#') {
    ++m_p;
    return fragment_state();
  }
  if (c == '/') ++m_p;
  return path_state();
}

// Each pass writes a slash and one encoded segment, then removes it again if it is a dot segment.
// On entry m_p stands after the slash that opens the path, if there was one. For "a/../b" the
// output goes "/a", "/a/..", empty, "/b".
UrlParser::Status UrlParser::path_state() {
  const bool file = scheme_is_file();
  while (true) {
    const std::uint32_t seg_start = size();
    out().push_back('/');
    std::size_t t = m_p;
    while (t < m_in.size()) {
      const char c = m_in[t];
      if (c == '/' || c == '?' || c == '#' || (m_url.m_special && c == '\\')) break;
      ++t;
    }
    percent_encode_append(out(), m_in.substr(m_p, t - m_p), EncodeSet::Path);
    const bool eof = t >= m_in.size();
    const char c = eof ? kEof : m_in[t];
    const bool slash = !eof && (c == '/' || c == '\\');
    // Steps past the delimiter, since query_state and fragment_state expect m_p behind the '?' or
    // '#' and write that character themselves.
    m_p = eof ? t : t + 1;
    const std::string_view segment = std::string_view(out()).substr(seg_start + 1);
    if (is_double_dot(segment)) {
      out().resize(seg_start);
      shorten_path();
      // A dot segment at the end leaves a trailing slash: "/a/.." becomes "/". When another
      // segment follows, the next pass writes the slash.
      if (!slash) out().push_back('/');
    } else if (is_single_dot(segment)) {
      out().resize(seg_start);
      if (!slash) out().push_back('/');
    } else if (file && seg_start == m_url.m_path_start && is_windows_drive_letter(segment)) {
      // seg_start is the slash and the letter follows it, so the bar sits at +2: "/C|" becomes
      // "/C:". This applies to the first path segment alone.
      out()[seg_start + 2] = ':';
    }
    if (eof) return std::nullopt;
    if (c == '?') return query_state();
    if (c == '#') return fragment_state();
  }
}

void UrlParser::shorten_path() {
  const std::string_view path = std::string_view(out()).substr(m_url.m_path_start);
  // A drive letter acts as the root of a file path, so ".." cannot remove it: "/C:/.." ends as
  // "/C:/".
  if (scheme_is_file() && path.size() == 3 && path[0] == '/' && is_alpha(path[1]) && path[2] == ':') {
    return;
  }
  const auto slash = path.rfind('/');
  if (slash != std::string_view::npos) out().resize(m_url.m_path_start + slash);
}

UrlParser::Status UrlParser::opaque_path_state() {
  // Tells finish to leave the path alone and later relative parses to accept a fragment alone.
  m_url.m_opaque_path = true;
  m_url.m_path_start = size();
  std::size_t t = m_p;
  while (t < m_in.size() && m_in[t] != '?' && m_in[t] != '#') ++t;
  if (t < m_in.size() && t > m_p && m_in[t - 1] == ' ') {
    // A space right before "?" or "#" is encoded, so that removing the query
    // or fragment later cannot leave a trailing space that would be lost.
    percent_encode_append(out(), m_in.substr(m_p, t - 1 - m_p), EncodeSet::C0Control);
    out().append("%20");
  } else {
    percent_encode_append(out(), m_in.substr(m_p, t - m_p), EncodeSet::C0Control);
  }
  if (t >= m_in.size()) return std::nullopt;
  m_p = t + 1;
  return m_in[t] == '?' ? query_state() : fragment_state();
}

UrlParser::Status UrlParser::query_state() {
  m_url.m_query_start = size();
  out().push_back('?');
  // Just '#' ends a query; further '?' characters are part of it.
  const auto hash = m_in.find('#', m_p);
  const std::size_t t = hash == std::string_view::npos ? m_in.size() : hash;
  percent_encode_append(out(), m_in.substr(m_p, t - m_p),
                        m_url.m_special ? EncodeSet::SpecialQuery : EncodeSet::Query);
  if (hash == std::string_view::npos) return std::nullopt;
  m_p = t + 1;
  return fragment_state();
}

// Takes everything left, including any further '#', and cannot fail.
UrlParser::Status UrlParser::fragment_state() {
  m_url.m_fragment_start = size();
  out().push_back('#');
  percent_encode_append(out(), rest(), EncodeSet::Fragment);
  m_p = m_in.size();
  return std::nullopt;
}

UrlParser::Status UrlParser::file_state() {
  m_url.m_special = true;
  out().append("//");
  m_url.m_username_end = m_url.m_host_start = m_url.m_host_end = size();
  m_url.m_host_kind = HostKind::Empty;
  const char c = cur();
  if (!at_end() && (c == '/' || c == '\\')) {
    ++m_p;
    return file_slash_state();
  }
  if (m_base != nullptr && m_base->scheme() == "file") {
    copy_base_authority();
    if (at_end()) {
      copy_base_path();
      copy_base_query();
      return std::nullopt;
    }
    if (c == '?') {
      copy_base_path();
      ++m_p;
      return query_state();
    }
    if (c == '#') {
      copy_base_path();
      copy_base_query();
      ++m_p;
      return fragment_state();
    }
    if (!starts_with_windows_drive_letter(rest())) {
      copy_base_path();
      shorten_path();
    }
    return path_state();
  }
  m_url.m_path_start = size();
  return path_state();
}

UrlParser::Status UrlParser::file_slash_state() {
  const char c = cur();
  if (!at_end() && (c == '/' || c == '\\')) {
    ++m_p;
    return file_host_state();
  }
  if (m_base != nullptr && m_base->scheme() == "file") {
    copy_base_authority();
    if (!starts_with_windows_drive_letter(rest())) {
      const std::string_view base_path = m_base->path();
      if (base_path.size() >= 3 && base_path[0] == '/' && is_alpha(base_path[1]) && base_path[2] == ':' &&
          (base_path.size() == 3 || base_path[3] == '/')) {
        out().append(base_path.substr(0, 3));
      }
    }
    return path_state();
  }
  m_url.m_path_start = size();
  return path_state();
}

UrlParser::Status UrlParser::file_host_state() {
  std::size_t t = m_p;
  while (t < m_in.size()) {
    const char c = m_in[t];
    if (c == '/' || c == '\\' || c == '?' || c == '#') break;
    ++t;
  }
  const std::string_view buffer = m_in.substr(m_p, t - m_p);
  if (is_windows_drive_letter(buffer)) {
    m_url.m_path_start = size();
    return path_state();
  }
  if (!buffer.empty()) {
    m_url.m_host_start = size();
    const auto parsed = url::parse_host(buffer, true, out());
    if (parsed.error) return parsed.error;
    m_url.m_host_kind = parsed.kind;
    if (std::string_view(out()).substr(m_url.m_host_start) == "localhost") {
      out().resize(m_url.m_host_start);
      m_url.m_host_kind = HostKind::Empty;
    }
    m_url.m_host_end = size();
  }
  m_p = t;
  return path_start_state();
}

UrlParser::Status UrlParser::finish() {
  // Encoding writes up to three bytes for one, so the limit tested in run does not bound the
  // output.
  if (size() >= Url::kNone) return UrlError::Overflow;
  // A URL without a host whose path starts with an empty segment would read
  // back as having an authority; the standard writes "/." before such a path.
  if (m_url.m_host_kind == HostKind::None && !m_url.m_opaque_path &&
      std::string_view(out()).substr(m_url.m_path_start).starts_with("//")) {
    out().insert(m_url.m_path_start, "/.");
    m_url.m_path_start += 2;
    if (m_url.m_query_start != Url::kNone) m_url.m_query_start += 2;
    if (m_url.m_fragment_start != Url::kNone) m_url.m_fragment_start += 2;
  }
  return std::nullopt;
}

Result<Url> Url::parse(std::string_view input) { return UrlParser(input, nullptr).run(); }

// The parts taken from base are copied, so the result does not depend on it after this call.
Result<Url> Url::parse(std::string_view input, const Url& base) { return UrlParser(input, &base).run(); }

}  // namespace moor
