#pragma once

// robots.txt per origin for one crawl: how the answer to a robots.txt request
// becomes rules, and the cache that keeps each origin's rules for the rest of
// the crawl. The request itself (role Robots, no request headers, body in
// memory, at most 512 KiB, its redirects under robots_hop_allowed) belongs to
// the fetch; the engine hands the answer here.
//
// Threads: the cache belongs to the crawl's job thread (its single-threaded
// runtime); it has no lock. Entries are shared, immutable once stored.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/url/url.h"
#include "moor-core/web/robots/robots_rules.h"

namespace moor::web {

inline constexpr std::size_t kRobotsBodyLimit = 524288;

// The rules text of everything disallowed (an answer 401 or 403).
inline constexpr std::string_view kRobotsDisallowAll = "User-agent: *\nDisallow: /";

// The URL of the robots.txt that governs `url`: "/robots.txt" on its origin.
[[nodiscard]] Url robots_url_for(const Url& url);

// The rules text for a robots.txt answer: 200-299 the body as UTF-8 (invalid
// sequences replaced), 401 and 403 kRobotsDisallowAll, 404 and 410 the empty
// text (everything allowed). Any other status fails with "Stopped crawling
// because robots.txt returned HTTP {status}" (calling thread's language).
[[nodiscard]] Result<std::string> robots_text_for_answer(std::uint16_t status, std::string_view body);

// Whether `error` (or one of its causes) is the stop of the crawl that a
// robots.txt status outside the usable ones asks for.
[[nodiscard]] bool is_robots_stop(const Error& error);

// "Blocked by robots.txt" (calling thread's language): the refusal of a URL
// that the rules disallow. Something the crawl's rules leave out, not a
// failure: is_robots_blocked tells it apart (through the causes too).
[[nodiscard]] Error robots_blocked_error();
[[nodiscard]] bool is_robots_blocked(const Error& error);

// One origin's robots.txt: its rules text (the sitemap discovery reads its
// sitemap lines) and the rules for the crawler's product token.
struct RobotsEntry {
  std::string text;
  RobotsRules rules;
};

class RobotsCache {
 public:
  // The stored entry of `url`'s origin, or null when that origin has none yet
  // (the caller fetches robots_url_for(url) and calls store).
  [[nodiscard]] std::shared_ptr<const RobotsEntry> find(const Url& url) const;

  // Turns a fetched answer into the origin's entry and keeps it for the rest
  // of the crawl; an origin already stored keeps its first entry, which is
  // returned. A status that stops the crawl is returned as the error and
  // leaves the origin empty, so the next request asks again.
  Result<std::shared_ptr<const RobotsEntry>> store(const Url& url, std::uint16_t status, std::string_view body);

  // Whether `url` may be requested: true without asking when robots.txt is
  // not respected; nothing when the origin's entry must first be fetched.
  [[nodiscard]] std::optional<bool> allows(const Url& url, bool respect_robots) const;

 private:
  std::map<std::string, std::shared_ptr<const RobotsEntry>, std::less<>> m_entries;
};

}  // namespace moor::web
