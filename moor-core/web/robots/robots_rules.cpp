#include "moor-core/web/robots/robots_rules.h"

#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

constexpr char kHex[] = "0123456789ABCDEF";

bool is_hex(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
char upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  return upper(c) - 'A' + 10;
}

bool is_unreserved(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
         c == '_' || c == '~';
}

void append_escape(std::string& out, unsigned char b) {
  out += '%';
  out += kHex[b >> 4];
  out += kHex[b & 0x0F];
}

// Which side of a comparison a text is: in a pattern "*" is the wildcard
// (a final "$" was taken off before), in a path it is a character.
enum class Side : std::uint8_t { Pattern, Path };

// Rule and path brought to one form of percent-encoding, so that equal
// characters compare equal however they were written: escapes of unreserved
// characters decoded ("/%62" is "/b"), other escapes with upper-case digits,
// non-ASCII bytes escaped ("/ä", "/%c3%a4" and "/%C3%A4" are one path), and
// the literal characters "*" and "$" escaped, so that "%2A" and "%24" in a
// rule match them and only a pattern's bare "*" is a wildcard.
std::string normalise_escapes(std::string_view text, Side side) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    const auto b = static_cast<unsigned char>(c);
    if (b >= 0x80) {
      append_escape(out, b);
    } else if (c == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      const auto decoded = static_cast<unsigned char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      if (is_unreserved(static_cast<char>(decoded))) {
        out += static_cast<char>(decoded);
      } else {
        append_escape(out, decoded);
      }
      i += 2;
    } else if (c == '$' || (c == '*' && side == Side::Path)) {
      append_escape(out, b);
    } else {
      out += c;
    }
  }
  return out;
}

// Glob match of a pattern against the start of `path` ("*" any run); with
// `anchored`, against the whole path. Greedy with one backtracking point.
bool pattern_matches(std::string_view pattern, bool anchored, std::string_view path) {
  std::size_t i = 0;
  std::size_t j = 0;
  std::size_t star = std::string_view::npos;
  std::size_t mark = 0;
  while (i < path.size()) {
    if (j == pattern.size() && !anchored) return true;
    if (j < pattern.size() && pattern[j] == '*') {
      star = j++;
      mark = i;
    } else if (j < pattern.size() && pattern[j] == path[i]) {
      ++i;
      ++j;
    } else if (star != std::string_view::npos) {
      j = star + 1;
      i = ++mark;
    } else {
      return false;
    }
  }
  while (j < pattern.size() && pattern[j] == '*') ++j;
  return j == pattern.size();
}

// The product token at the start of a user-agent value.
std::string_view agent_token(std::string_view value) {
  std::size_t n = 0;
  while (n < value.size()) {
    char c = value[n];
    bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter && c != '-' && c != '_') break;
    ++n;
  }
  return value.substr(0, n);
}

bool is_global_agent(std::string_view value) { return value.starts_with('*') && trim_space(value.substr(1)).empty(); }

struct Line {
  std::string_view key;
  std::string_view value;
};

template <class Visit>
void for_each_line(std::string_view text, Visit visit) {
  if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t end = text.find_first_of("\r\n", start);
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    start = end == std::string_view::npos ? text.size() : end + 1;
    line = line.substr(0, line.find('#'));
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    visit(Line{trim_space(line.substr(0, colon)), trim_space(line.substr(colon + 1))});
  }
}

}  // namespace

RobotsRules RobotsRules::parse(std::string_view robots_text, std::string_view product_token) {
  RobotsRules specific;
  RobotsRules global;
  bool specific_seen = false;
  // The current group: which agents it names, and whether rules have begun.
  bool group_specific = false;
  bool group_global = false;
  bool group_has_rules = false;
  for_each_line(robots_text, [&](const Line& line) {
    if (equals_ascii_nocase(line.key, "user-agent")) {
      if (group_has_rules) {
        group_specific = group_global = group_has_rules = false;
      }
      if (is_global_agent(line.value)) {
        group_global = true;
      } else if (std::string_view token = agent_token(line.value);
                 !token.empty() && equals_ascii_nocase(token, product_token)) {
        group_specific = specific_seen = true;
      }
      return;
    }
    bool allow = equals_ascii_nocase(line.key, "allow");
    if (!allow && !equals_ascii_nocase(line.key, "disallow")) return;
    group_has_rules = true;
    if (line.value.empty() || (!group_specific && !group_global)) return;
    Rule rule;
    rule.length = line.value.size();
    rule.anchored = line.value.ends_with('$');
    rule.pattern =
        normalise_escapes(rule.anchored ? line.value.substr(0, line.value.size() - 1) : line.value, Side::Pattern);
    rule.allow = allow;
    if (group_specific) specific.m_rules.push_back(rule);
    if (group_global) global.m_rules.push_back(std::move(rule));
  });
  return specific_seen ? specific : global;
}

bool RobotsRules::allows_path(std::string_view path_and_query) const {
  if (path_and_query == "/robots.txt") return true;
  std::string path = normalise_escapes(path_and_query.empty() ? "/" : path_and_query, Side::Path);
  const Rule* best = nullptr;
  for (const Rule& rule : m_rules) {
    if (best != nullptr && (rule.length < best->length || (rule.length == best->length && !rule.allow))) continue;
    if (pattern_matches(rule.pattern, rule.anchored, path)) best = &rule;
  }
  return best == nullptr || best->allow;
}

bool RobotsRules::allows(const Url& url) const {
  std::string path(url.path());
  if (auto query = url.query()) {
    path += '?';
    path += *query;
  }
  return allows_path(path);
}

}  // namespace moor::web
