#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/json/uuid.h"
#include "moor-core/web/crawl/site_backup.h"
#include "quillmoor/app/backup_service.h"
#include "quillmoor/app/editor_state.h"

// Messages of the project editor, its operations and their results.
namespace quillmoor {

// One remote folder read: the listed folder, its subfolders, or the error of
// a read in an open session (reason BrowsingSessionEnded when the session is
// gone).
struct RemoteListing {
  std::string path;
  std::vector<std::string> folders;
  std::optional<moor::Error> error;
  moor::Uuid session_id;
};

// The password dialog of a project file: for an export (the project and
// whether it signs in through the SSH agent) or an import (the chosen file).
struct ProjectFileDialog {
  struct Export {
    std::string project_id;
    bool uses_ssh_agent = false;
  };
  struct Import {
    std::filesystem::path path;
  };
  moor::SecretBuffer password;
  moor::SecretBuffer repeat;
  std::variant<Export, Import> mode;
};

// What an export or import answers on success.
struct ProjectFileOutcome {
  std::optional<std::string> imported_id;  // none after an export
  bool uses_ssh_agent = false;
};

// What a save or a connection test answers on success.
struct ProjectSubmission {
  std::string project_id;  // the saved id; the tested project's own for a test
  CatalogOverview overview;
};

}  // namespace quillmoor

namespace quillmoor::msg {

struct NewProject {};
struct EditorText {
  Field field = Field::Name;
  std::string text;
};
struct EditorToggle {
  Toggle toggle = Toggle::SourceHostKeyTrusted;
  bool value = false;
};
struct EditorChoice {
  Choice choice;
};
struct CloseEditor {};
struct TestConnection {};
struct SaveProject {};
struct ProjectSubmitted {
  bool save = false;
  moor::Result<ProjectSubmission> result;
};
struct PreviewCrawl {};
struct PreviewPage {
  std::uint64_t page = 0;
};
struct PreviewFinished {
  moor::Uuid request_id;
  moor::Result<moor::web::CrawlPreview> result;
};
struct FetchFingerprint {
  SshTarget target = SshTarget::Site;
};
struct FingerprintFetched {
  moor::Uuid request_id;
  SshTarget target = SshTarget::Site;
  moor::Result<std::string> result;
};
struct BrowseRemoteFolder {
  std::optional<std::string> folder;
};
struct RemoteFolderListed {
  moor::Uuid request_id;
  moor::Result<RemoteListing> result;
};
struct ChooseRemoteFolder {};
struct CancelPreview {};
struct CancelFingerprintFetch {};
struct CancelFolderBrowse {};
struct ExportProject {
  std::string project_id;
};
struct ProjectFilePasswordChanged {
  std::string text;
};
struct ProjectFilePasswordRepeatChanged {
  std::string text;
};
struct SubmitProjectFile {};
struct CancelProjectFile {};
struct ProjectFileFinished {
  moor::Result<ProjectFileOutcome> result;
};
struct CloseFolderChooser {};
// Whether project passwords can be saved: the problem's text (in the
// interface language) when no credential store answers, else nothing.
struct CredentialStoreChecked {
  std::optional<moor::Error> problem;
};

}  // namespace quillmoor::msg

namespace quillmoor {

using EditorMessage =
    std::variant<msg::NewProject, msg::EditorText, msg::EditorToggle, msg::EditorChoice, msg::CloseEditor,
                 msg::TestConnection, msg::SaveProject, msg::ProjectSubmitted, msg::PreviewCrawl, msg::PreviewPage,
                 msg::PreviewFinished, msg::FetchFingerprint, msg::FingerprintFetched, msg::BrowseRemoteFolder,
                 msg::RemoteFolderListed, msg::ChooseRemoteFolder, msg::CloseFolderChooser, msg::CancelPreview,
                 msg::CancelFingerprintFetch, msg::CancelFolderBrowse, msg::ExportProject,
                 msg::ProjectFilePasswordChanged, msg::ProjectFilePasswordRepeatChanged, msg::SubmitProjectFile,
                 msg::CancelProjectFile, msg::ProjectFileFinished, msg::CredentialStoreChecked>;

}  // namespace quillmoor
