/*
 * Searches lists held inside the state and returns pointers into them, so a result is usable only
 * until the page or overview it points into is replaced.
 */
#include "quillmoor/app/archive_lookup.h"

namespace quillmoor {

const moor::Snapshot* find_shown_archive(const AppState& state, const std::string& id) {
  if (state.project_page.archive_page)
    for (const moor::Snapshot& s : state.project_page.archive_page->page_archives)
      if (s.id == id) return &s;
  if (state.overview)
    for (const moor::Snapshot& s : state.overview->archives)
      if (s.id == id) return &s;
  return nullptr;
}

const moor::Profile* overview_project(const AppState& state, std::string_view id) {
  return state.overview ? find_overview_project(*state.overview, id) : nullptr;
}

}  // namespace quillmoor
