/*
 * Turns robots.txt answers into rules and keeps them by origin. A caller asks allows first; when
 * that gives nothing, it fetches robots_url_for and passes status and body to store, after which
 * allows can decide. Stops and refusals are ordinary errors marked with a reason, so they are
 * recognised whatever language their text is in.
 */
#include "moor-core/web/robots/robots_cache.h"

#include "moor-core/texts/web_texts.h"
#include "moor-core/web/scope/utf8_lossy.h"

namespace moor::web {

Url robots_url_for(const Url& url) {
  // "/robots.txt" resolves against any http(s) URL.
  return MUST(Url::parse("/robots.txt", url));
}

Result<std::string> robots_text_for_answer(std::uint16_t status, std::string_view body) {
  if (status >= 200 && status <= 299) return utf8_lossy(body);
  if (status == 401 || status == 403) return std::string(kRobotsDisallowAll);
  if (status == 404 || status == 410) return std::string();
  Error stop = Error::format(ErrorKind::Message, texts::kStoppedCrawlingBecauseRobotsTxtReturnedHttp,
                             {{"status", std::to_string(status)}});
  stop.set_reason(ErrorReason::RobotsStop);
  return stop;
}

bool is_robots_stop(const Error& error) { return error.has_reason(ErrorReason::RobotsStop); }

Error robots_blocked_error() {
  Error blocked(texts::kBlockedByRobotsTxt);
  blocked.set_reason(ErrorReason::RobotsBlocked);
  return blocked;
}

bool is_robots_blocked(const Error& error) { return error.has_reason(ErrorReason::RobotsBlocked); }

std::shared_ptr<const RobotsEntry> RobotsCache::find(const Url& url) const {
  auto it = m_entries.find(url.origin());
  return it == m_entries.end() ? nullptr : it->second;
}

Result<std::shared_ptr<const RobotsEntry>> RobotsCache::store(const Url& url, std::uint16_t status,
                                                              std::string_view body) {
  std::string origin = url.origin();
  // Looked up before the status is judged: a late 500 for a known origin returns the stored entry
  // and does not stop the crawl.
  if (auto it = m_entries.find(origin); it != m_entries.end()) return it->second;
  std::string text = TRY(robots_text_for_answer(status, body));
  // Parsed before the text is moved into the entry below.
  RobotsRules rules = RobotsRules::parse(text);
  auto entry = std::make_shared<const RobotsEntry>(RobotsEntry{std::move(text), std::move(rules)});
  m_entries.emplace(std::move(origin), entry);
  return entry;
}

std::optional<bool> RobotsCache::allows(const Url& url, bool respect_robots) const {
  // Tested before the lookup, so that a crawl ignoring robots.txt is never told to fetch one.
  if (!respect_robots) return true;
  std::shared_ptr<const RobotsEntry> entry = find(url);
  if (!entry) return std::nullopt;
  return entry->rules.allows(url);
}

}  // namespace moor::web
