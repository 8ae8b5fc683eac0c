/*
 * Puts the program's icon in the notification area and turns clicks and menu choices into
 * messages. The icon object changes no window itself: it posts ShowWindow or QuitRequested through
 * the poster it was given.
 */
#include "quillmoor/qt/qt_tray.h"

#include <QAction>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>
#include <QSystemTrayIcon>

#include "moor-core/texts/app_texts.h"
#include "quillmoor/app/emblem.h"
#include "quillmoor/app/product.h"

namespace quillmoor::qt {
namespace {

// Draws the SVG emblem once per size, so that small icons are rendered from the vector rather than
// scaled down from a large bitmap.
QIcon emblem_icon() {
  QSvgRenderer renderer(QByteArray(kEmblemSvg.data(), static_cast<qsizetype>(kEmblemSvg.size())));
  QIcon icon;
  for (int size : {16, 24, 32, 48, 64, 128, 256}) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    renderer.render(&painter);
    // The painter must let go of the pixmap before the icon takes it.
    painter.end();
    icon.addPixmap(pixmap);
  }
  return icon;
}

class QtTrayIcon final : public TrayIcon {
 public:
  QtTrayIcon(moor::UiLanguage language, Poster<Message> post) : m_post(std::move(post)) {
    m_open = m_menu.addAction(QString());
    m_quit = m_menu.addAction(QString());
    QObject::connect(m_open, &QAction::triggered, [this] { m_post(msg::ShowWindow{}); });
    QObject::connect(m_quit, &QAction::triggered, [this] { m_post(msg::QuitRequested{}); });
    QObject::connect(&m_icon, &QSystemTrayIcon::activated, [this](QSystemTrayIcon::ActivationReason reason) {
      // Other activation reasons, such as the context menu request, post nothing.
      if (reason == QSystemTrayIcon::Trigger || reason == QSystemTrayIcon::DoubleClick) m_post(msg::ShowWindow{});
    });
    // Needs both actions to exist already, as it writes their texts.
    set_language(language);
    m_icon.setIcon(emblem_icon());
    m_icon.setToolTip(QString::fromUtf8(kProductName.data(), static_cast<qsizetype>(kProductName.size())));
    m_icon.setContextMenu(&m_menu);
    m_icon.show();
  }

  void set_language(moor::UiLanguage language) override {
    // The language reaches the texts only through this scope, so it must be set before str() is
    // called.
    moor::UiLanguageScope scope(language);
    m_open->setText(QString::fromStdString(moor::texts::kOpenDorbi.str()));
    m_quit->setText(QString::fromStdString(moor::texts::kQuitTrayMenu.str()));
  }

  bool readd() override {
    m_icon.show();
    return m_icon.isVisible();
  }

 private:
  Poster<Message> m_post;
  // setContextMenu does not take ownership. Declared before m_icon, the menu is destroyed after
  // the icon that points to it.
  QMenu m_menu;
  QAction* m_open = nullptr;
  QAction* m_quit = nullptr;
  QSystemTrayIcon m_icon;
};

}  // namespace

std::unique_ptr<TrayIcon> create_tray_icon(moor::UiLanguage language, Poster<Message> post) {
  if (!QSystemTrayIcon::isSystemTrayAvailable()) return nullptr;
  return std::make_unique<QtTrayIcon>(language, std::move(post));
}

}  // namespace quillmoor::qt
