#pragma once

#include <string>

#include "quillmoor/app/app_state.h"

namespace quillmoor {

// The archive with this id in the shown archive page, else among the
// overview's latest archives; nullptr when neither holds it.
[[nodiscard]] const moor::Snapshot* find_shown_archive(const AppState& state, const std::string& id);
// The project with this id in the overview; nullptr when it is not there or
// the overview is not loaded.
[[nodiscard]] const moor::Profile* overview_project(const AppState& state, std::string_view id);

}  // namespace quillmoor
