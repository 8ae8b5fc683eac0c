/*
 * Scans the overview's projects in order and returns a pointer into that overview, valid only
 * while it stays unchanged.
 */
#include "quillmoor/app/backup_service.h"

namespace quillmoor {

const moor::Profile* find_overview_project(const CatalogOverview& overview, std::string_view id) {
  for (const moor::desktop::OverviewProject& p : overview.projects)
    if (p.profile.id == id) return &p.profile;
  return nullptr;
}

}  // namespace quillmoor
