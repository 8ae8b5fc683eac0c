#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <variant>

#include "moor-core/base/ui_language.h"
#include "quillmoor/app/archive_state.h"
#include "quillmoor/app/file_dialog_request.h"
#include "quillmoor/app/screen.h"

// Messages of navigation, the notice line and the settings screen.
namespace quillmoor::msg {

struct Navigate {
  Screen screen;
};
struct OpenWebsite {};
struct WebsiteOpened {
  std::optional<std::string> error;
};
struct SetLanguage {
  moor::UiLanguage language = moor::kUiRussian;
};
struct SelectProjectTab {
  ProjectTab tab = ProjectTab::Backups;
};
struct DismissNotice {};
struct CopyPath {
  std::string path;
};
struct OpenFileDialog {
  FileDialogRequest request;
};
struct FileDialogClosed {
  FileDialogRequest request;
  std::optional<std::string> path;  // none: the user cancelled
};
struct UseDefaultArchiveFolder {};
struct CheckForUpdates {};

}  // namespace quillmoor::msg

namespace quillmoor {

// The group as one value; message.h nests it in Message.
using NavigationMessage =
    std::variant<msg::Navigate, msg::OpenWebsite, msg::WebsiteOpened, msg::SetLanguage, msg::SelectProjectTab,
                 msg::OpenFileDialog, msg::FileDialogClosed, msg::UseDefaultArchiveFolder, msg::CopyPath,
                 msg::DismissNotice, msg::CheckForUpdates>;

}  // namespace quillmoor
