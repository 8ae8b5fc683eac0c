#include "quillmoor/qt/run_gui.h"

#include <QApplication>
#include <QFontDatabase>

#include <cstdio>
#include <cstdlib>

#include "quillmoor/app/theme.h"
#include "quillmoor/qt/qt_runner.h"

namespace quillmoor::qt {
namespace {

// How long the program's end waits for operation threads still running.
constexpr std::chrono::seconds kWorkerEndBound{30};

}  // namespace

int register_fonts() {
  // Debian's fonts-inter and fonts-jetbrains-mono files.
  static const char* const kFiles[] = {
      "/usr/share/fonts/opentype/inter/Inter-Regular.otf",
      "/usr/share/fonts/opentype/inter/Inter-Bold.otf",
      "/usr/share/fonts/truetype/jetbrains-mono/JetBrainsMono-Regular.ttf",
  };
  int registered = 0;
  for (const char* file : kFiles)
    if (QFontDatabase::addApplicationFont(QString::fromUtf8(file)) >= 0) ++registered;
  return registered;
}

void configure_application(QApplication& app) {
  QApplication::setQuitOnLastWindowClosed(false);
  QApplication::setApplicationName(QStringLiteral("quillmoor"));
  register_fonts();
  QFont font(QStringLiteral("sans-serif"));
  font.setStyleHint(QFont::SansSerif);
  font.setPixelSize(static_cast<int>(kDefaultTextSize));
  QApplication::setFont(font);
  app.setStyleSheet(QString::fromStdString(global_style_sheet()));
}

moor::Result<void> run_gui(int& argc, char** argv, const BootSettings& settings) {
  QApplication app(argc, argv);
  configure_application(app);
  int status = 0;
  {
    QtRunner runner(settings);
    runner.window().show();
    status = QApplication::exec();
  }
  // The window ends only when no job or labelled operation runs, but
  // unlabelled requests (a log reread, an update check) may still be on
  // their threads; their results are dropped now. None may run into static
  // destruction: wait for them, and when one hangs past the bound end the
  // process here without running destructors.
  if (!wait_for_background_operations(kWorkerEndBound)) {
    std::fflush(nullptr);
    std::_Exit(status);
  }
  if (status != 0)
    return moor::Error(moor::ErrorKind::Message, "The window ended with status " + std::to_string(status));
  return moor::ok();
}

}  // namespace quillmoor::qt
