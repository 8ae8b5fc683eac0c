/*
 * Shows a Qt file dialog set up for the kind of request and reports how it ended. open_file_dialog
 * creates the dialog, lets configure choose its mode, filter and proposed name, and returns while
 * it is still open. The answer arrives later through the finished signal, as a single
 * FileDialogClosed message.
 */
#include "quillmoor/qt/file_dialog.h"

#include <QFileDialog>

namespace quillmoor::qt {
namespace {

QString utf8(const std::string& s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }

void configure(QFileDialog& dialog, const command::OpenNativeDialog& request) {
  // Qt reads a name filter as a label followed by its patterns in parentheses, so the request
  // supplies only the label.
  const QString archive_filter = utf8(request.archive_filter) + " (*.tar *.dorbi *.qmoor)";
  const QString project_filter = utf8(request.project_filter);
  switch (request.request.kind) {
    case FileDialogKind::EditorFile: dialog.setFileMode(QFileDialog::ExistingFile); break;
    case FileDialogKind::ArchiveFolderChoice:
    case FileDialogKind::RestoreFolderChoice:
      dialog.setFileMode(QFileDialog::Directory);
      dialog.setOption(QFileDialog::ShowDirsOnly);
      break;
    case FileDialogKind::ArchiveFileChoice:
      dialog.setFileMode(QFileDialog::ExistingFile);
      dialog.setNameFilter(archive_filter);
      break;
    case FileDialogKind::LogExport:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      // A request text of "x" proposes "Дорби-x.jsonl".
      dialog.selectFile(utf8("Дорби-" + request.request.text + ".jsonl"));
      break;
    case FileDialogKind::ProjectFileImport:
      dialog.setFileMode(QFileDialog::ExistingFile);
      // Import accepts both suffixes; export below offers only .dorbiproject.
      dialog.setNameFilter(project_filter + " (*.dorbiproject *.qmproject)");
      break;
    case FileDialogKind::ProjectFileExport:
      dialog.setAcceptMode(QFileDialog::AcceptSave);
      dialog.setNameFilter(project_filter + " (*.dorbiproject)");
      dialog.selectFile(utf8("Дорби-проект.dorbiproject"));
      break;
  }
}

}  // namespace

void open_file_dialog(QWidget* parent, const command::OpenNativeDialog& request,
                      const std::function<void(Message)>& post) {
  // Qt's own dialog: the same on every desktop and reachable by keyboard.
  auto* dialog = new QFileDialog(parent);
  dialog->setObjectName(kFileDialogName);
  dialog->setOption(QFileDialog::DontUseNativeDialog);
  dialog->setAttribute(Qt::WA_DeleteOnClose);
  configure(*dialog, request);
  // The lambda runs after this function has returned, so it keeps copies of post and the request.
  QObject::connect(dialog, &QDialog::finished, dialog, [dialog, post, kept = request.request](int result) {
    std::optional<std::string> path;
    const QStringList chosen = dialog->selectedFiles();
    // selectedFiles may name a file even after a cancel, so the result code must be checked too.
    if (result == QDialog::Accepted && !chosen.isEmpty()) path = chosen.front().toStdString();
    post(msg::FileDialogClosed{kept, std::move(path)});
  });
  dialog->open();
}

}  // namespace quillmoor::qt
