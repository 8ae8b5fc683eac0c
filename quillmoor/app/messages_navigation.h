#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "moor-core/base/ui_language.h"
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
  std::uint8_t tab = 0;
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
