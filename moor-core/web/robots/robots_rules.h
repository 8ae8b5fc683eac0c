#pragma once

// The Robots Exclusion Protocol (RFC 9309) for one product token: the groups
// of a robots.txt that apply to it and the longest-match rule between Allow
// and Disallow. Written by hand: crawled rules are matched without a
// regular-expression engine, in time linear in the rules for ordinary
// patterns.
//
// Threads: a parsed RobotsRules is immutable; share it freely.

#include <string>
#include <string_view>
#include <vector>

#include "moor-core/url/url.h"

namespace moor::web {

// The crawler's product token in robots.txt.
inline constexpr std::string_view kRobotsProductToken = "QuillMoor";

class RobotsRules {
 public:
  // Reads the groups of `robots_text` that apply to `product_token`: every
  // group whose user-agent (its leading letters, "-" and "_") equals the
  // token ignoring case, combined; else every "*" group combined; else none
  // (everything allowed). Never fails: lines it does not understand are
  // skipped.
  static RobotsRules parse(std::string_view robots_text, std::string_view product_token = kRobotsProductToken);

  // Whether the path and query of `url` may be fetched: the longest matching
  // pattern ("*" any run, "$" at the end anchors) wins, Allow wins a tie,
  // nothing matching allows; "/robots.txt" is always allowed. Patterns and
  // path compare in one form of percent-encoding: escaped unreserved
  // characters decoded, non-ASCII bytes escaped, hexadecimal digits upper
  // case, and "%2A" / "%24" of a rule matching a literal "*" / "$".
  [[nodiscard]] bool allows(const Url& url) const;
  // The same for a path-and-query text ("/a?b").
  [[nodiscard]] bool allows_path(std::string_view path_and_query) const;

 private:
  struct Rule {
    std::string pattern;  // normalised, without a final "$"
    bool anchored = false;
    bool allow = false;
    std::size_t length = 0;  // the pattern's length as written, "$" included
  };
  std::vector<Rule> m_rules;
};

}  // namespace moor::web
