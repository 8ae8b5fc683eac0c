#pragma once

// Where each crawled resource lands in the browsable offline copy: a relative
// path under "offline" that follows the URL's folders and file name, is a
// valid Windows name, and is unique even where two names differ only in
// letter case or a Unicode compatibility form. The same sequence of requests
// always gives the same paths, so a resumed crawl rebuilds its state by
// replaying the report's resources in order.
//
// Paths are UTF-8, "/"-separated, begin with "offline", never end with "/",
// and never hold an empty, "." or ".." part.
//
// Pure computation, no I/O, never fails. One OfflinePathState per crawl run,
// used by one thread at a time.

#include <map>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>

#include "moor-core/url/url.h"

namespace moor::web {

// The entry page of every offline copy.
inline constexpr std::string_view kOfflineIndexPath = "offline/index.html";

// The path state of one crawl run. Only grows: no folder or key is released.
struct OfflinePathState {
  // (parent folder path, raw URL path segment, still percent-encoded) → folder path.
  std::map<std::pair<std::string, std::string>, std::string> folders;
  // offline_path_key of every path handed out (files and folders alike).
  std::unordered_set<std::string> used;
};

// The comparison key of a path: full Unicode lower case, then upper case,
// then NFKC. Two paths with equal keys are the same path.
[[nodiscard]] std::string offline_path_key(std::string_view path);

// A safe file or folder name for one raw URL path segment: percent-decoded,
// read as UTF-8 (invalid bytes as U+FFFD), NFKC; characters that are not
// letters, digits, space, "-", "." or "_" become "_"; cut before the input
// character that would take it past 64 bytes; dots and spaces trimmed at both
// ends; "_" when nothing is left; "_" put before a reserved Windows device
// name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, by the part before the first dot).
[[nodiscard]] std::string sanitize_path_segment(std::string_view raw_segment);

// Takes "offline/index.html" so that no resource gets it (a crawl with
// several entry points gets the generated index page there).
void reserve_offline_index_path(OfflinePathState& state);

// The first free path of: folder/stem+extension (unless force_hash), then
// folder/stem--H+extension, then folder/stem--H-2+extension, -3, …, where H
// is the first 12 lower-case hex digits of SHA-256(hash_input). `extension`
// is empty or begins with ".". Records the answer's key.
[[nodiscard]] std::string unique_offline_path(OfflinePathState& state, std::string_view folder, std::string_view stem,
                                              std::string_view extension, std::string_view hash_input,
                                              bool force_hash);

// The offline path of one resource. The file name comes from `final_url`
// (after redirects), the hash of a colliding or queried name from the whole
// `requested_url` text. `expected_extension`: lower case, no dot, not empty.
// `start_page`: the crawl's first resource, an HTML page, with nothing
// reserved beforehand; it reserves "offline/index.html" unless the page's own
// path is exactly that. URLs deeper than 60 folders, or whose folder path
// passes 144 bytes, are placed flat under "offline" with a hashed name.
[[nodiscard]] std::string offline_path_for_url(OfflinePathState& state, const Url& requested_url,
                                               const Url& final_url, std::string_view expected_extension,
                                               bool start_page);

}  // namespace moor::web
