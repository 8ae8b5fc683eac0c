#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/url/url_error.h"
#include "moor-core/url/url_host.h"

namespace moor {

// An absolute URL, parsed and serialised by the WHATWG URL Standard.
//
// The URL keeps its serialisation (href) in one string and the boundaries of
// its components as offsets into it:
//
//   scheme ":" ["//" [username [":" password] "@"] host [":" port]] path ["?" query] ["#" fragment]
//
// Accessors return views into href; they stay valid until the URL is changed
// or destroyed. A URL is a plain value: copy it freely, share a const one
// between threads. Every function below may be called from any thread.
class Url {
 public:
  // An empty URL (href ""), the placeholder of a record field before it is
  // read; parse never returns one.
  Url() = default;

  // Parses `input` without a base. Fails with the parser's reason
  // (make_url_error: kind InvalidInput, CodeLibrary::Url code) when `input` is
  // not an absolute URL, e.g. "relative URL without a base" for "example.com".
  static Result<Url> parse(std::string_view input);
  // Parses `input` against `base` (a relative reference, or an absolute URL
  // that ignores the base).
  static Result<Url> parse(std::string_view input, const Url& base);
  // The same as parse(input, *this).
  [[nodiscard]] Result<Url> join(std::string_view input) const { return parse(input, *this); }

  [[nodiscard]] const std::string& href() const { return m_href; }
  [[nodiscard]] std::string_view as_string() const { return m_href; }

  // Scheme without the colon, always lower case ("https").
  [[nodiscard]] std::string_view scheme() const { return view(0, m_scheme_end); }
  [[nodiscard]] bool has_credentials() const;
  [[nodiscard]] std::string_view username() const;
  [[nodiscard]] std::string_view password() const;
  [[nodiscard]] HostKind host_kind() const { return m_host_kind; }
  [[nodiscard]] bool has_host() const { return m_host_kind != HostKind::None; }
  // The host's serialisation (IPv6 in brackets); empty when there is none.
  [[nodiscard]] std::string_view host() const { return view(m_host_start, m_host_end); }
  // The port written in the URL; a scheme's default port is never kept.
  [[nodiscard]] std::optional<std::uint16_t> port() const { return m_port; }
  // The port, or the scheme's default (80 http/ws, 443 https/wss, 21 ftp).
  [[nodiscard]] std::optional<std::uint16_t> port_or_default() const;
  // The path as serialised ("/a/b", or the opaque path "x" of "mailto:x").
  [[nodiscard]] std::string_view path() const { return view(m_path_start, path_end()); }
  [[nodiscard]] bool has_opaque_path() const { return m_opaque_path; }
  // Path segments (not decoded); empty for an opaque path.
  [[nodiscard]] std::vector<std::string_view> path_segments() const;
  // Query and fragment without their leading "?" and "#"; nothing when absent
  // (an empty query "http://a/?" is present and empty).
  [[nodiscard]] std::optional<std::string_view> query() const;
  [[nodiscard]] std::optional<std::string_view> fragment() const;
  // The ASCII serialisation of the origin: "https://host[:port]", or "null"
  // for an opaque origin (file, non-special schemes; blob: takes the origin of
  // its inner http(s) URL).
  [[nodiscard]] std::string origin() const;
  // The standard's getters: "https:", "host:port", "?q" (empty for an absent
  // or empty query), "#f" likewise.
  [[nodiscard]] std::string_view protocol() const { return view(0, m_scheme_end + 1); }
  [[nodiscard]] std::string_view host_and_port() const;
  [[nodiscard]] std::string_view search() const;
  [[nodiscard]] std::string_view hash() const;

  // Setters. Input is encoded as the component requires; nothing means
  // "remove" (no "?" or "#" is written). They never fail.
  void set_fragment(std::optional<std::string_view> fragment);
  void set_query(std::optional<std::string_view> query);
  // Credentials can be set only on a URL with a non-empty host that is not a
  // file URL; otherwise the call returns false and changes nothing.
  bool set_username(std::string_view username);
  bool set_password(std::string_view password);
  // Removes username and password.
  void clear_credentials();
  // Appends one path segment, percent-encoding what a segment may not hold
  // ("/" included); "." and ".." are skipped. Returns false (changing nothing)
  // for a URL with an opaque path. A path that is only "/" gets the segment
  // in place of its empty one ("https://h/" + "a" is "https://h/a").
  bool push_path_segment(std::string_view segment);

  // A relative reference that resolves against this URL to `target`, when
  // both share scheme, credentials, host and port and neither has an opaque
  // path; otherwise nothing.
  [[nodiscard]] std::optional<std::string> make_relative(const Url& target) const;

  friend bool operator==(const Url& a, const Url& b) { return a.m_href == b.m_href; }

 private:
  friend class UrlParser;

  [[nodiscard]] std::string_view view(std::uint32_t from, std::uint32_t to) const {
    return std::string_view(m_href).substr(from, to - from);
  }
  [[nodiscard]] std::uint32_t path_end() const {
    return m_query_start != kNone      ? m_query_start
           : m_fragment_start != kNone ? m_fragment_start
                                       : static_cast<std::uint32_t>(m_href.size());
  }
  // End of scheme, credentials, host and port (before a "/." path guard).
  [[nodiscard]] std::uint32_t authority_end() const {
    return m_host_kind == HostKind::None ? m_host_end : m_path_start;
  }
  // Replaces href[from, to) by `with`, moving the offsets after it.
  void splice(std::uint32_t from, std::uint32_t to, std::string_view with);

  static constexpr std::uint32_t kNone = UINT32_MAX;

  std::string m_href;
  std::uint32_t m_scheme_end = 0;    // the ":" after the scheme
  std::uint32_t m_username_end = 0;  // equals m_host_start without credentials
  std::uint32_t m_host_start = 0;
  std::uint32_t m_host_end = 0;
  std::uint32_t m_path_start = 0;
  std::uint32_t m_query_start = kNone;     // the "?", if any
  std::uint32_t m_fragment_start = kNone;  // the "#", if any
  std::optional<std::uint16_t> m_port;
  HostKind m_host_kind = HostKind::None;
  bool m_special = false;
  bool m_opaque_path = false;
};

}  // namespace moor
