#include "quillmoor/app/archive_lookup.h"

namespace quillmoor {

const moor::Snapshot* find_shown_archive(const AppState& state, const std::string& id) {
  if (state.archive_page)
    for (const moor::Snapshot& s : state.archive_page->page_archives)
      if (s.id == id) return &s;
  if (state.overview)
    for (const moor::Snapshot& s : state.overview->latest_archives)
      if (s.id == id) return &s;
  return nullptr;
}

const moor::Profile* find_overview_project(const AppState& state, const std::string& id) {
  if (state.overview)
    for (const moor::Profile& p : state.overview->projects)
      if (p.id == id) return &p;
  return nullptr;
}

}  // namespace quillmoor
