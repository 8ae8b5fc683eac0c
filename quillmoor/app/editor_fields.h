#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/text_pair.h"
#include "quillmoor/app/editor_state.h"

// Reading the editor's typed texts as numbers, lists and paths. A field
// whose entry is missing reads as the empty text. Failures carry one user
// text in the calling thread's language. Pure; any thread.
namespace quillmoor {

// The user's home folder as `expand_home_path` uses it; none when the user
// has none. Passed in so that tests can stand in for it.
using HomeFolder = std::optional<std::string>;

[[nodiscard]] std::string_view raw_field(const ProjectEditor& editor, Field id);
// The text without Unicode white space at either end.
[[nodiscard]] std::string_view trimmed_field(const ProjectEditor& editor, Field id);

// The text trimmed; one optional leading "+", then only ASCII digits whose
// value is at most `max`. None otherwise (empty, a lone sign, "-", others).
[[nodiscard]] std::optional<std::uint64_t> parse_unsigned_text(std::string_view text, std::uint64_t max);

// "Check the “{label}” field" on failure.
[[nodiscard]] moor::Result<std::uint64_t> parse_count_field(const ProjectEditor& editor, Field id,
                                                            const moor::TextPair& label);
// As above, 16 bits; 0 passes.
[[nodiscard]] moor::Result<std::uint16_t> parse_port_field(const ProjectEditor& editor, Field id,
                                                           const moor::TextPair& label);
// The pieces between runs of white space, in order.
[[nodiscard]] std::vector<std::string> split_list_field(const ProjectEditor& editor, Field id);
// "~/" and the rest, any further leading "/" removed, joined to the home
// folder; every other text as typed. Without a home folder or with a joined
// path that is not UTF-8: "Choose an SSH private key file or enter its
// absolute path".
[[nodiscard]] moor::Result<std::string> expand_home_path(const ProjectEditor& editor, Field id,
                                                         const HomeFolder& home);

// The calling user's home folder (the platform's answer).
[[nodiscard]] HomeFolder user_home_folder();

}  // namespace quillmoor
