#include "quillmoor/qt/run_gui.h"

#include <QApplication>
#include <QFontDatabase>

#include "quillmoor/app/theme.h"
#include "quillmoor/qt/qt_runner.h"

namespace quillmoor::qt {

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
  if (status != 0) return moor::Error(moor::ErrorKind::Message, "The window ended with status " + std::to_string(status));
  return moor::ok();
}

}  // namespace quillmoor::qt
