#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "quillmoor/app/editor_field.h"

namespace quillmoor {

// Which native file dialog to open; the request travels back unchanged with
// the result.
enum class FileDialogKind : std::uint8_t {
  EditorFile = 0,
  ArchiveFolderChoice = 1,
  ArchiveFileChoice = 2,
  RestoreFolderChoice = 3,
  LogExport = 4,
  ProjectFileImport = 5,
  ProjectFileExport = 6,
};

struct FileDialogRequest {
  FileDialogKind kind = FileDialogKind::EditorFile;
  Field field = Field::Name;  // EditorFile: the field the chosen path goes to
  bool restore = false;       // ArchiveFileChoice: a restore, not a verification
  std::string text;           // the archive path (RestoreFolderChoice) or the job id (LogExport)

  [[nodiscard]] static FileDialogRequest of(FileDialogKind kind, std::string text = {}) {
    FileDialogRequest request;
    request.kind = kind;
    request.text = std::move(text);
    return request;
  }
  [[nodiscard]] static FileDialogRequest editor_file(Field field) {
    FileDialogRequest request;
    request.field = field;
    return request;
  }
  [[nodiscard]] static FileDialogRequest archive_file(bool restore) {
    FileDialogRequest request = of(FileDialogKind::ArchiveFileChoice);
    request.restore = restore;
    return request;
  }
};

}  // namespace quillmoor
