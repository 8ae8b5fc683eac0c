/*
 * Lays out the overview's projects as cards in a narrow window and as a table otherwise. Both
 * layouts use the same link, address, badge, backup cell and button, so they differ in arrangement
 * and not in content. The badge, the latest backup cell and the check for a running job are also
 * available outside the list.
 */
#include "moor-core/texts/archive_texts.h"
#include "moor-core/texts/job_texts.h"
#include "moor-core/texts/project_texts.h"
#include "quillmoor/app/project_labels.h"
#include "quillmoor/app/views.h"
#include "quillmoor/app/views_project.h"

// The Projects screen and the small pieces that show one project.
namespace quillmoor {
namespace {

// Sets a share of the free width. With 5 and 4, a row that has 486 units left after its fixed
// columns and gaps gives them 270 and 216.
Element fill_portion(Element e, float portion) {
  e.width = {Length::Mode::Fill, portion};
  return e;
}

Element heading(const moor::TextPair& pair) {
  return text(pair.str()).with_face(Face::Mono).with_size(10).with_tone(Tone::Muted);
}

// Header and rows are laid out separately, so the shares 5 and 4, the widths 122 and 126, the
// spacing 12 and the side padding must equal those in table_row, or the headings drift off their
// columns. The blank last cell stands above the backup buttons.
Element table_header() {
  return container(row({fill_portion(heading(moor::texts::kProjectHeading), 5),
                        heading(moor::texts::kConnectionHeading).fixed_width(122),
                        fill_portion(heading(moor::texts::kLatestBackupHeading), 4), fill_space().fixed_width(126)})
                       .with_spacing(12))
      .with_look(Look::Band)
      .with_padding(12, 15)
      .fill_width();
}

Element kind_badge(const moor::Profile& project) {
  return view_badge(connection_kind_label(project), Look::BadgeAccent, Tone::AccentStrong);
}

Element address_text(const moor::Profile& project) {
  return text(project_address(project)).with_size(12).with_tone(Tone::Muted);
}

Element table_row(const AppState& state, const moor::Profile& project) {
  return container(
             row({fill_portion(column({project_link(state, project), address_text(project)}).with_spacing(4), 5),
                  container(kind_badge(project)).fixed_width(122),
                  fill_portion(container(view_latest_backup_cell(state, project.id)), 4),
                  view_create_backup_button(state, project).fixed_width(126)})
                 .with_spacing(12)
                 .centered())
      .with_id("project-" + project.id)
      .with_padding(13, 15)
      .fill_width();
}

// Carries the same id as the table row of the project, so a lookup by project id works in either
// layout.
Element project_card(const AppState& state, const moor::Profile& project) {
  return card(column(
                  {row({project_link(state, project), fill_space(), kind_badge(project)}).with_spacing(10).centered(),
                   address_text(project),
                   row({view_latest_backup_cell(state, project.id), fill_space(),
                        view_create_backup_button(state, project)})
                       .with_spacing(10)
                       .centered()})
                  .with_spacing(9))
      .with_id("project-" + project.id);
}

}  // namespace

// Stricter than may_act: actions that must not overlap with a running job use this check.
bool ready_without_job(const AppState& state) { return may_act(state) && !state.running_job; }

Element view_badge(std::string label, Look look, Tone tone) {
  return container(text(std::move(label)).with_face(Face::Mono).with_size(11).with_tone(tone))
      .with_look(look)
      .with_padding(5, 8);
}

// Takes the first archive of the project and stops, so it shows the latest backup as long as the
// overview lists newer archives first. Without an overview, or without a match in it, the text for
// no backups is returned.
Element view_latest_backup_cell(const AppState& state, const std::string& project_id) {
  if (state.overview)
    for (const moor::Snapshot& s : state.overview->archives)
      if (s.profile_id == project_id)
        return column({text(format_timestamp(static_cast<std::int64_t>(s.created_at))).with_size(13),
                       text(archive_summary_text(s)).with_size(12).with_tone(Tone::Muted)})
            .with_spacing(4);
  return text(moor::texts::kNoBackupsYet.str()).with_size(13).with_tone(Tone::Muted);
}

Element view_project_list(const AppState& state, bool narrow) {
  // Without a catalog nothing is known about the projects, so the screen stays blank and does not
  // claim that there are none.
  if (!state.catalog) return text({});
  if (!state.overview || state.overview->projects.empty())
    return view_empty_state(moor::texts::kNoProjectsYet.str(),
                            moor::texts::kAddConnectionToCreateYourFirstBackup.str());
  if (narrow) {
    std::vector<Element> cards;
    for (const moor::desktop::OverviewProject& p : state.overview->projects)
      cards.push_back(project_card(state, p.profile));
    return column(std::move(cards)).with_id("project-cards").with_spacing(12).fill_width();
  }
  std::vector<Element> rows;
  rows.push_back(table_header());
  for (const moor::desktop::OverviewProject& listed : state.overview->projects) {
    const moor::Profile& p = listed.profile;
    // The rule goes before each row, which also parts the first project from the header and leaves
    // no line below the last one.
    rows.push_back(horizontal_rule().with_id("rule-" + p.id));
    rows.push_back(table_row(state, p));
  }
  return container(column(std::move(rows)).fill_width())
      .with_id("project-table")
      .with_look(Look::Surface)
      .fill_width();
}

}  // namespace quillmoor
