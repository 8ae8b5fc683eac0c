/*
 * Draws the project editor and supplies the controls that its sections are built from. The
 * top-level view gathers state, editor and the enabled flag into one Form, which is handed down so
 * that all controls agree on whether they may act. Values are read from the editor on each draw,
 * and edits leave as messages that carry the field, toggle or choice concerned. While a remote
 * listing is open, the folder chooser is returned in place of the form.
 */
#include "quillmoor/app/view_editor.h"

#include "moor-core/source/source_kinds.h"
#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/texts/project_texts.h"
#include "moor-core/texts/remote_texts.h"
#include "moor-core/web/white_space.h"
#include "quillmoor/app/editor_conversion.h"
#include "quillmoor/app/project_labels.h"

namespace quillmoor {
namespace editor_view {
namespace {

// The fields that hold paths of local files. Their values go through display_path before they are
// shown; a new path field must be added here to get the same treatment.
bool is_path(Field id) {
  return id == Field::PrivateKeyPath || id == Field::FtpCaCertificate || id == Field::DbClientPath ||
         id == Field::DbCaCertificate || id == Field::DbSshPrivateKeyPath;
}

// The name input has a fixed id of its own; the other inputs derive theirs from the field's name,
// so renaming a field changes its widget id.
std::string input_id(Field id) {
  return id == Field::Name ? std::string("project-name") : "field-" + std::string(field_name(id));
}

// The widget id of a choice button: its row's number and the stored text of
// the value it picks.
std::string choice_id(const Choice& choice) {
  const auto id = [](int row, auto value) {
    return "choice-" + std::to_string(row) + "-" + std::string(moor::kind_name(value));
  };
  return std::visit(Overloaded{
                        [&](const ChooseSourceKind& c) { return id(0, c.kind); },
                        [&](const ChooseSshAuthMethod& c) {
                          // Site and database sign-in offer the same methods and can be on the
                          // form together; separate row numbers keep their button ids apart.
                          return id(c.target == SshTarget::Site ? 1 : 5, c.method);
                        },
                        [&](const ChooseDatabaseEngine& c) { return id(2, c.engine); },
                        [&](const ChooseDatabaseTransport& c) { return id(3, c.transport); },
                        [&](const ChooseDatabaseTlsMode& c) { return id(4, c.mode); },
                    },
                    choice);
}

// Decides whether the connection test may be started. The form must be enabled and the kind usable
// from this window; then each SSH server that would be contacted needs a host key the user has
// trusted.
bool test_allowed(const Form& f) {
  const moor::Profile& p = f.editor.project;
  const moor::source::SourceKindRow& kind = moor::source::source_kind_row(p.source.kind);
  if (!f.enabled || !kind.window_may_use) return false;
  // Applies to source kinds that sign in over SSH; for the others the trust flag plays no part.
  if (kind.secret.ssh_sign_in && !f.editor.source_host_key_trusted) return false;
  if (!p.database) return true;
  // A database adds a condition of its own only when it goes through a separate SSH server. With
  // use_source_ssh set, the site's connection is reused and its key was already checked above.
  return !moor::transport_uses_ssh(p.database->transport) || p.database->use_source_ssh ||
         f.editor.database_host_key_trusted;
}

Element kind_row(const Form& f) {
  const moor::Profile& p = f.editor.project;
  // Both conditions are needed: the project's connection is locked and its kind is one that locks.
  // The choice buttons then give way to a plain text, so the kind can no longer be switched from
  // the form.
  if (p.connection_locked && moor::source::source_kind_row(p.source.kind).locks_after_first_archive) {
    return text(moor::format_text(moor::texts::kTypeLockedAfterFirstSuccessfulConnection, {connection_kind_label(p)}))
        .with_id("kind-locked")
        .with_size(13)
        .with_tone(Tone::Muted);
  }
  std::vector<ChoiceItem> items;
  for (const moor::source::SourceKindRow& row : moor::source::source_kind_rows()) {
    // Kinds that are not offered get no button, even if the project being edited has one; in that
    // case no button in the row is marked.
    if (row.offered) items.push_back({ChooseSourceKind{row.kind}, row.label.str()});
  }
  return choice_row(f, moor::texts::kConnectionType, ChooseSourceKind{p.source.kind}, items);
}

}  // namespace

Element label_text(std::string content) { return text(std::move(content)).with_size(12).with_tone(Tone::Muted); }

Element hint(const moor::TextPair& content) {
  return text(content.str()).with_size(12).with_tone(Tone::Muted).wrapped();
}

Element labelled_input(const Form& f, Field id, const moor::TextPair& label, std::string placeholder) {
  std::string value(raw_field(f.editor, id));
  if (is_path(id)) value = display_path(value);
  std::function<Message(std::string)> on_input;
  // The id is captured by value because the callback is called after this function has returned. A
  // disabled form passes an empty function instead.
  if (f.enabled) on_input = [id](std::string typed) -> Message { return msg::EditorText{id, std::move(typed)}; };
  return column({label_text(label.str()), text_input(std::move(placeholder), std::move(value), std::move(on_input))
                                              .with_id(input_id(id))
                                              .with_size(14)
                                              .with_padding(9)
                                              .with_masked(is_secret_field(id))
                                              .fill_width()})
      .with_spacing(5)
      .fill_width();
}

Element file_input(const Form& f, Field id, const moor::TextPair& label, std::string placeholder) {
  std::optional<Message> choose;
  // The request names the field, so the chosen file can be matched to the input it was opened for.
  if (f.enabled) choose = msg::OpenFileDialog{FileDialogRequest::editor_file(id)};
  return row({labelled_input(f, id, label, std::move(placeholder)),
              action_button(moor::texts::kChooseFile.str(), std::move(choose))
                  .with_id("choose-file-" + std::string(field_name(id)))})
      .with_spacing(8)
      .fill_width();
}

Element editor_checkbox(const Form& f, const moor::TextPair& label, bool state, Toggle toggle) {
  std::function<Message(bool)> on_toggle;
  if (f.enabled) on_toggle = [toggle](bool v) -> Message { return msg::EditorToggle{toggle, v}; };
  // The id comes from the enumerator's number: reordering Toggle changes the ids of the
  // checkboxes.
  return checkbox(label.str(), state, std::move(on_toggle))
      .with_id("toggle-" + std::to_string(static_cast<int>(toggle)))
      .with_size(13)
      .with_spacing(8);
}

Element choice_row(const Form& f, const moor::TextPair& label, const Choice& current,
                   const std::vector<ChoiceItem>& items) {
  std::vector<Element> buttons;
  for (const ChoiceItem& item : items) {
    std::optional<Message> press;
    if (f.enabled) press = msg::EditorChoice{item.choice};
    // Choices are variants, so equality needs the same alternative and the same value: a site
    // sign-in choice never equals an engine choice.
    buttons.push_back(action_button(item.label, std::move(press),
                                    item.choice == current ? ButtonColours::Primary : ButtonColours::Secondary)
                          .with_id(choice_id(item.choice)));
  }
  return column({label_text(label.str()), row(std::move(buttons)).with_spacing(6)}).with_spacing(5);
}

// Serves both SSH sign-ins. The target selects the method, the key field and the secret field
// together, so the site's values and the database's cannot mix.
Element ssh_auth_block(const Form& f, SshTarget target) {
  const bool site = target == SshTarget::Site;
  const moor::Profile& p = f.editor.project;
  // Without a database there is nothing to read for that target; an empty column keeps the
  // caller's layout code simple.
  if (!site && !p.database) return column({});
  const moor::StoredKind<moor::SshAuthMethod>& method = site ? p.source.auth.method : p.database->ssh.auth.method;
  const Field key_field = site ? Field::PrivateKeyPath : Field::DbSshPrivateKeyPath;
  const Field secret_field = site ? Field::Password : Field::DbSshPassword;
  std::string placeholder;
  if (site) {
    placeholder = saved_password_placeholder(f.editor);
  } else if (database_connection_unchanged(f.editor) && f.editor.saved_project->database &&
             !f.editor.saved_project->database->use_source_ssh &&
             f.editor.saved_project->database->ssh.auth.method == method) {
    placeholder = moor::texts::kLeaveBlankToKeepSavedPassword.str();
  }
  std::vector<Element> items;
  std::vector<ChoiceItem> methods;
  for (const auto& [m, label] : {std::pair{moor::SshAuthMethod::Password, &moor::texts::kPassword},
                                 std::pair{moor::SshAuthMethod::Key, &moor::texts::kPrivateKey},
                                 std::pair{moor::SshAuthMethod::Agent, &moor::texts::kSshAgent}}) {
    methods.push_back({ChooseSshAuthMethod{target, m}, label->str()});
  }
  items.push_back(choice_row(f, moor::texts::kSshAuthentication, ChooseSshAuthMethod{target, method}, methods));
  switch (method) {
    case moor::SshAuthMethod::Key:
      items.push_back(file_input(f, key_field, moor::texts::kPrivateKeyFile, "~/.ssh/id_ed25519"));
      // The passphrase shares one field with the SSH password, so the method decides what the
      // typed secret means.
      items.push_back(labelled_input(f, secret_field, moor::texts::kKeyPassphrase, placeholder));
      break;
    case moor::SshAuthMethod::Agent:
      items.push_back(
          text(moor::texts::kSshAgentSignInUsesLoadedKeysRun.str()).with_size(13).with_tone(Tone::Muted).wrapped());
      break;
    case moor::SshAuthMethod::Password:
    // An unknown method shows the password input, though none of the three method buttons is
    // marked.
    case moor::SshAuthMethod::Unknown:
      items.push_back(labelled_input(f, secret_field, moor::texts::kSshPassword, placeholder));
      break;
  }
  return column(std::move(items)).with_spacing(8).fill_width();
}

Element host_key_panel(const Form& f, SshTarget target) {
  const bool site = target == SshTarget::Site;
  const moor::Profile& p = f.editor.project;
  if (!site && !p.database) return column({});
  const std::string& key = site ? p.source.host_key : p.database->ssh.host_key;
  // Trimmed, so a host of nothing but spaces counts as empty and the fingerprint button stays
  // without a message.
  const std::string_view server = moor::web::trim_space(raw_field(f.editor, site ? Field::Host : Field::DbSshHost));
  std::optional<Message> fetch;
  if (f.enabled && !server.empty()) fetch = msg::FetchFingerprint{target};
  const std::string suffix = site ? "site" : "database";
  std::vector<Element> items;
  items.push_back(
      row({text((site ? moor::texts::kSshHostKey : moor::texts::kDatabaseSshHostKey).str())
               .with_face(Face::InterBold)
               .with_size(14),
           action_button(moor::texts::kGetFingerprint.str(), std::move(fetch)).with_id("fingerprint-" + suffix)})
          .with_spacing(9)
          .centered());
  // The trust checkbox appears only together with a key, so the user has a fingerprint on screen
  // when confirming it.
  if (!key.empty()) {
    items.push_back(text(key).with_id("host-key-" + suffix).with_face(Face::Mono).with_size(12));
    items.push_back(editor_checkbox(f, moor::texts::kIVerifiedFingerprintAndTrustThisHostKey,
                                    site ? f.editor.source_host_key_trusted : f.editor.database_host_key_trusted,
                                    site ? Toggle::SourceHostKeyTrusted : Toggle::DatabaseHostKeyTrusted));
  }
  return card(column(std::move(items)).with_spacing(8));
}

}  // namespace editor_view

Element view_project_editor(const AppState& state) {
  using namespace editor_view;
  // Must come before the editor is dereferenced and the form is built: a listing takes over the
  // whole view.
  if (state.editing.remote_listing) return folder_chooser(state, *state.editing.remote_listing);
  const ProjectEditor& editor = *state.editing.editor;
  // Form holds references to the state and the editor and must not outlive this call; callbacks
  // therefore capture values, not the form.
  const Form f{state, editor, may_act(state)};
  const moor::Profile& p = editor.project;
  const moor::SourceKind kind = p.source.kind;
  const moor::source::SourceKindRow& traits = moor::source::source_kind_row(kind);
  std::vector<Element> items;
  items.push_back(labelled_input(f, Field::Name, moor::texts::kProjectName, moor::texts::kProjectName.str()));
  items.push_back(kind_row(f));
  connection_section(f, items);
  // Needs both a database in the project and a kind that takes one, so a database left over from
  // another kind is not drawn.
  if (p.database && moor::source::source_kind_takes_database(kind)) items.push_back(database_section(f));
  std::optional<Message> save;
  // Saving asks less than testing: no host key has to be trusted for it.
  if (f.enabled && traits.window_may_use) save = msg::SaveProject{};
  std::optional<Message> test;
  if (test_allowed(f)) test = msg::TestConnection{};
  std::optional<Message> cancel;
  if (f.enabled) cancel = msg::CloseEditor{};
  items.push_back(row({action_button(moor::texts::kCancel.str(), std::move(cancel)).with_id("editor-cancel"),
                       action_button(moor::texts::kTestConnection.str(), std::move(test)).with_id("editor-test"),
                       action_button(moor::texts::kSaveProject.str(), std::move(save), ButtonColours::Primary)
                           .with_id("editor-save")})
                      .with_spacing(8));
  if (traits.crawls) items.push_back(crawl_preview_block(f));
  return card(column(std::move(items)).with_spacing(13)).with_id("project-editor");
}

}  // namespace quillmoor
