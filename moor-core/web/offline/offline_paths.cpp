/*
 * Chooses the file path under "offline" for each saved URL, so that no two get the same path, even
 * on a file system that ignores case. offline_path_for_url turns the path segments of the final
 * URL into folders and a file name, cleans each with sanitize_path_segment and claims the result
 * through unique_offline_path. The state object carries the claimed paths and the folder choices
 * from one call to the next, so results depend on the order of calls, and one copy must use one
 * state throughout.
 */
#include "moor-core/web/offline/offline_paths.h"

#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

#include <optional>
#include <string>
#include <vector>

#include "moor-core/base/utf8.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/url/percent_encoding.h"
#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

constexpr std::size_t kMaxSegmentBytes = 64;
constexpr std::size_t kMaxFolderDepth = 60;
constexpr std::size_t kMaxFolderPathBytes = 144;
constexpr std::size_t kHashDigits = 12;

// NFKC of UTF-8 text. The NFKC instance is part of ICU's own data, so it is
// always there; should it ever fail, the text stays unnormalised.
icu::UnicodeString nfkc(const icu::UnicodeString& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* normalizer = icu::Normalizer2::getNFKCInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString result = normalizer->normalize(text, status);
  return U_FAILURE(status) ? text : result;
}

std::string to_utf8(const icu::UnicodeString& text) {
  std::string out;
  text.toUTF8String(out);
  return out;
}

// Separators and marks such as "/", "\" and ":" fail every test here and end up as "_".
bool is_kept_character(UChar32 c) {
  if (c == ' ' || c == '-' || c == '.' || c == '_') return true;
  if (u_hasBinaryProperty(c, UCHAR_ALPHABETIC)) return true;
  const auto category = static_cast<UCharCategory>(u_charType(c));
  return category == U_DECIMAL_DIGIT_NUMBER || category == U_LETTER_NUMBER || category == U_OTHER_NUMBER;
}

// Windows reserves these names with any extension, so only the part before the first dot counts:
// "con.txt" and "com1" match, "COM10" and "console" do not.
bool is_device_name(std::string_view text) {
  std::string head(text.substr(0, text.find('.')));
  for (char& ch : head) {
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  }
  if (head == "CON" || head == "PRN" || head == "AUX" || head == "NUL") return true;
  return head.size() == 4 && (head.starts_with("COM") || head.starts_with("LPT")) && head[3] >= '1' && head[3] <= '9';
}

std::string join(std::string_view folder, std::string_view name) {
  std::string path(folder);
  path += '/';
  path += name;
  return path;
}

}  // namespace

// The key serves for comparison and is never used as a path. Lowering before raising brings both
// sharp s letters to "SS", where raising alone would leave the capital one as it is. The root
// locale keeps the result the same whatever the user's language.
std::string offline_path_key(std::string_view path) {
  icu::UnicodeString text =
      icu::UnicodeString::fromUTF8(icu::StringPiece(path.data(), static_cast<int32_t>(path.size())));
  text.toLower(icu::Locale::getRoot());
  text.toUpper(icu::Locale::getRoot());
  return to_utf8(nfkc(text));
}

std::string sanitize_path_segment(std::string_view raw_segment) {
  // Decoding and NFKC come before the character filter because both can produce a separator: "%2F"
  // and a full-width slash each become "/", which the filter then replaces. Decoding happens once,
  // so "%252F" ends as "_2F".
  const std::string decoded = utf8_lossy(url::percent_decode(raw_segment));
  const std::string normal = to_utf8(
      nfkc(icu::UnicodeString::fromUTF8(icu::StringPiece(decoded.data(), static_cast<int32_t>(decoded.size())))));

  std::string name;
  std::size_t counted = 0;
  int32_t at = 0;
  const auto length = static_cast<int32_t>(normal.size());
  while (at < length) {
    const int32_t start = at;
    UChar32 c = 0;
    U8_NEXT(reinterpret_cast<const uint8_t*>(normal.data()), at, length, c);
    // The length as read counts even for a character written as "_", so a
    // name never depends on how its cut characters would have been replaced.
    counted += static_cast<std::size_t>(at - start);
    // Stops before the character that would pass the limit, so none is cut in half: 32 two-byte
    // letters fit, the 33rd does not.
    if (counted > kMaxSegmentBytes) break;
    if (c >= 0 && is_kept_character(c)) {
      name.append(normal, static_cast<std::size_t>(start), static_cast<std::size_t>(at - start));
    } else {
      name += '_';
    }
  }

  // Trimming turns ".." and an empty segment into "_", so no segment can climb out of its folder.
  // The device test follows, since " con" is a device name only once trimmed.
  const std::size_t first = name.find_first_not_of(". ");
  if (first == std::string::npos) return "_";
  name = name.substr(first, name.find_last_not_of(". ") - first + 1);
  if (is_device_name(name)) name.insert(0, "_");
  return name;
}

void reserve_offline_index_path(OfflinePathState& state) { state.used.insert(offline_path_key(kOfflineIndexPath)); }

// Tries the plain name, then the name with "--" and 12 hash digits, then the same with "-2", "-3"
// and so on. With "offline/a.html" taken, the next try is "offline/a--" plus the digits and
// ".html". The loop ends because the state holds finitely many paths.
std::string unique_offline_path(OfflinePathState& state, std::string_view folder, std::string_view stem,
                                std::string_view extension, std::string_view hash_input, bool force_hash) {
  auto take = [&](std::string candidate) -> std::optional<std::string> {
    // Testing and claiming are one step; a path that is already taken leaves the state unchanged.
    if (!state.used.insert(offline_path_key(candidate)).second) return std::nullopt;
    return candidate;
  };
  if (!force_hash) {
    std::string plain = join(folder, stem);
    plain += extension;
    if (auto taken = take(std::move(plain))) return *taken;
  }
  std::string base = join(folder, stem);
  base += "--";
  base += crypto::sha256_hex(hash_input).substr(0, kHashDigits);
  if (auto taken = take(base + std::string(extension))) return *taken;
  for (unsigned n = 2;; ++n) {
    if (auto taken = take(base + "-" + std::to_string(n) + std::string(extension))) return *taken;
  }
}

std::string offline_path_for_url(OfflinePathState& state, const Url& requested_url, const Url& final_url,
                                 std::string_view expected_extension, bool start_page) {
  std::vector<std::string_view> folders = final_url.path_segments();
  std::string_view last;
  if (!folders.empty()) {
    last = folders.back();
    folders.pop_back();
  }

  const std::string name = last.empty() ? std::string("index") : sanitize_path_segment(last);
  std::string stem = name;
  // Drops an extension that would be doubled: "page.HTML" expected as html gives "page.html",
  // while "list.php" gives "list.php.html". The name cannot start with a dot here, so the stem is
  // not empty.
  if (const std::size_t dot = name.rfind('.');
      dot != std::string::npos && equals_ascii_nocase(std::string_view(name).substr(dot + 1), expected_extension)) {
    stem = name.substr(0, dot);
  }
  std::string extension = ".";
  extension += expected_extension;
  // The query is not part of the name, so pages that differ only in it would look alike. Either
  // URL having one forces the hash of the requested URL into the name.
  const bool has_query = requested_url.query().has_value() || final_url.query().has_value();

  // Keeps the index path from being taken by another page, unless the start page is about to claim
  // its plain name itself.
  if (start_page && !(stem == "index" && !has_query && folders.empty())) reserve_offline_index_path(state);

  const std::string& hash_input = requested_url.href();
  auto flat = [&] { return unique_offline_path(state, "offline", stem, extension, hash_input, true); };
  if (folders.size() > kMaxFolderDepth) return flat();

  std::string current = "offline";
  for (std::string_view raw : folders) {
    // Keyed by the parent's offline path and the segment as it stands in the URL, so pages of one
    // folder stay together. "/docs/" and "/Docs/" are separate entries: the first gets
    // "offline/docs", the second "offline/Docs--" plus hash digits.
    auto key = std::make_pair(current, std::string(raw));
    auto found = state.folders.find(key);
    if (found == state.folders.end()) {
      std::string next = unique_offline_path(state, current, sanitize_path_segment(raw), "", raw, false);
      found = state.folders.emplace(std::move(key), std::move(next)).first;
    }
    // A path that grows past the limit sends the file to the top folder under a hashed name.
    // Folders claimed on the way stay recorded for later pages.
    if (found->second.size() > kMaxFolderPathBytes) return flat();
    current = found->second;
  }
  return unique_offline_path(state, current, stem, extension, hash_input, has_query);
}

}  // namespace moor::web
