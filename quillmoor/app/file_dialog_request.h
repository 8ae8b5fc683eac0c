#pragma once

#include <cstdint>
#include <string>

namespace quillmoor {

// Which native file dialog to open; `data` and `text` travel back unchanged
// with the result (the editor field id, the restore flag, the archive path or
// the job id, by kind).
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
  std::uint8_t data = 0;
  std::string text;
};

}  // namespace quillmoor
