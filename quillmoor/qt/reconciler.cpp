#include "quillmoor/qt/reconciler.h"

#include <QApplication>
#include <QBoxLayout>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionButton>
#include <QSvgRenderer>

namespace quillmoor::qt {
namespace {

constexpr const char* kKindProperty = "qmKind";
constexpr const char* kIdProperty = "qmId";
constexpr const char* kKeyProperty = "qmKey";

QString qstr(const std::string& s) { return QString::fromStdString(s); }

bool has_layout(ElementKind kind) {
  return kind == ElementKind::Column || kind == ElementKind::Row || kind == ElementKind::Container;
}

bool has_font(ElementKind kind) {
  return kind == ElementKind::Text || kind == ElementKind::Button || kind == ElementKind::TextInput ||
         kind == ElementKind::Checkbox;
}

// Sets a dynamic property the style sheet selects on, re-polishing the
// widget when the value changed. A widget not yet polished reads its
// properties when it is first shown; polishing it early, still without a
// parent, would make the style drop the font it is about to be given once
// it is placed in the window.
void set_style_property(QWidget* w, const char* name, std::string_view value) {
  QVariant wanted = QString::fromUtf8(value.data(), static_cast<qsizetype>(value.size()));
  if (w->property(name) == wanted) return;
  w->setProperty(name, wanted);
  if (!w->testAttribute(Qt::WA_WState_Polished)) return;
  w->style()->unpolish(w);
  w->style()->polish(w);
}

void apply_font(QWidget* w, const Element& e) {
  QFont font = QApplication::font();
  if (e.face == Face::InterBold) {
    font.setFamily(QString::fromUtf8(kInterFamily.data(), static_cast<qsizetype>(kInterFamily.size())));
    font.setBold(true);
  } else if (e.face == Face::Mono) {
    font.setFamily(QString::fromUtf8(kMonoFamily.data(), static_cast<qsizetype>(kMonoFamily.size())));
  }
  font.setPixelSize(static_cast<int>(e.font_size > 0 ? e.font_size : kDefaultTextSize));
  if (w->font() != font) w->setFont(font);
}

// Whether an element takes the width (or height) it is offered: a Fill
// length, a wrapped text's width, or a layout with such a child (a filling
// child makes its row, column or container fill too).
bool fills(const Element& e, bool horizontal) {
  const Length& length = horizontal ? e.width : e.height;
  if (length.mode == Length::Mode::Fill) return true;
  if (length.mode == Length::Mode::Fixed) return false;
  if (horizontal && e.kind == ElementKind::Text && e.wrap) return true;
  if (!has_layout(e.kind)) return false;
  // A space only fills along its parent's main axis.
  const bool cross = (e.kind == ElementKind::Row && !horizontal) || (e.kind == ElementKind::Column && horizontal);
  for (const Element& child : e.children)
    if (!(cross && child.kind == ElementKind::Space) && fills(child, horizontal)) return true;
  return false;
}

void apply_size(QWidget* w, const Element& e) {
  w->setMinimumSize(0, 0);
  w->setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
  QSizePolicy sp(fills(e, true) ? QSizePolicy::Expanding : QSizePolicy::Preferred,
                 fills(e, false) ? QSizePolicy::Expanding : QSizePolicy::Preferred);
  if (e.kind == ElementKind::Text && e.wrap) sp.setHeightForWidth(true);
  w->setSizePolicy(sp);
  if (e.width.mode == Length::Mode::Fixed) w->setFixedWidth(static_cast<int>(e.width.px));
  if (e.height.mode == Length::Mode::Fixed) w->setFixedHeight(static_cast<int>(e.height.px));
}

void render_svg(QLabel* label, const Element& e) {
  if (label->property("qmSvg").toString() == qstr(e.content)) return;
  label->setProperty("qmSvg", qstr(e.content));
  QSvgRenderer renderer(QByteArray::fromStdString(e.content));
  const qreal ratio = label->devicePixelRatioF();
  QPixmap pixmap(static_cast<int>(e.width.px * ratio), static_cast<int>(e.height.px * ratio));
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  renderer.render(&painter);
  painter.end();
  pixmap.setDevicePixelRatio(ratio);
  label->setPixmap(pixmap);
}

// How a child sits in its parent's box layout: stretch and alignment.
void add_child(QBoxLayout* layout, const Element& parent, const Element& child, QWidget* w) {
  int stretch = 0;
  Qt::Alignment align;
  const bool fills_width = fills(child, true);
  // A filling child takes its portion of the room (1 unless it names one),
  // so that rows whose children ask for the same portions line up as
  // columns whatever their contents.
  auto portion = [](const Length& length) {
    return length.mode == Length::Mode::Fill && length.px >= 1 ? static_cast<int>(length.px) : 1;
  };
  switch (parent.kind) {
    case ElementKind::Row:
      stretch = fills_width ? portion(child.width) : 0;
      if (parent.center_items)
        align = Qt::AlignVCenter;
      else if (!fills(child, false))
        align = Qt::AlignTop;
      break;
    case ElementKind::Column:
      stretch = fills(child, false) ? portion(child.height) : 0;
      if (!fills_width) align = Qt::AlignLeft;
      break;
    default:
      // A child that fills the width (wrapped text in it) takes the whole
      // width: centred, it would get its narrow size hint and a height for
      // that width that the box layout does not grow, cutting the text.
      if (parent.center_items)
        align = fills_width ? Qt::AlignVCenter : Qt::AlignCenter;
      else if (!fills_width)
        align = Qt::AlignLeft;
      break;
  }
  layout->addWidget(w, stretch, align);
}

}  // namespace

// A push button whose content is a row: its label, which the button draws
// itself in the colours of its state, then the widgets of the element's
// children (a mark after the label), which let every click through to the
// button. The label is drawn from the content's left edge, as the looks
// with children align it.
class RowButton final : public QPushButton {
 public:
  [[nodiscard]] const std::vector<QWidget*>& after_label() const { return m_after; }
  void set_after_label(std::vector<QWidget*> widgets, int spacing) {
    m_after = std::move(widgets);
    m_spacing = spacing;
    updateGeometry();
    place();
  }

  [[nodiscard]] QSize sizeHint() const override { return widen(QPushButton::sizeHint()); }
  [[nodiscard]] QSize minimumSizeHint() const override { return widen(QPushButton::minimumSizeHint()); }

 protected:
  void resizeEvent(QResizeEvent* event) override {
    QPushButton::resizeEvent(event);
    place();
  }
  void changeEvent(QEvent* event) override {
    QPushButton::changeEvent(event);
    if (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange) place();
  }

 private:
  [[nodiscard]] QSize widen(QSize size) const {
    for (const QWidget* w : m_after) size.rwidth() += m_spacing + w->sizeHint().width();
    return size;
  }
  void place() {
    if (m_after.empty()) return;
    QStyleOptionButton option;
    initStyleOption(&option);
    const QRect contents = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    int x = contents.left() + fontMetrics().horizontalAdvance(text());
    for (QWidget* w : m_after) {
      const QSize size = w->sizeHint();
      x += m_spacing;
      w->setGeometry(x, contents.center().y() - size.height() / 2, size.width(), size.height());
      x += size.width();
    }
  }

  std::vector<QWidget*> m_after;
  int m_spacing = 0;
};

Reconciler::Reconciler(QWidget* host, Dispatch dispatch) : m_host(host), m_dispatch(std::move(dispatch)) {
  auto* layout = new QVBoxLayout(host);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
}

void Reconciler::reconcile(const Element& root) {
  QWidget* next = m_root ? update(m_root, root) : build(root);
  if (next != m_root) {
    if (m_root) {
      release_focus(m_root, m_host);
      m_host->layout()->removeWidget(m_root);
      m_root->hide();
      m_root->setParent(nullptr);
      m_root->deleteLater();
    }
    m_root = next;
    m_host->layout()->addWidget(m_root);
  }
}

QWidget* Reconciler::find(std::string_view id) const {
  if (!m_root) return nullptr;
  const QString wanted = QString::fromUtf8(id.data(), static_cast<qsizetype>(id.size()));
  if (m_root->property(kIdProperty).toString() == wanted) return m_root;
  for (QWidget* w : m_root->findChildren<QWidget*>())
    if (w->property(kIdProperty).toString() == wanted) return w;
  return nullptr;
}

void Reconciler::reconcile_button_row(RowButton* button, const Element& e) {
  std::vector<QWidget*> old = button->after_label();
  if (old.empty() && e.children.empty()) return;
  std::vector<QWidget*> next;
  for (std::size_t i = 0; i < e.children.size(); ++i) {
    QWidget* child = i < old.size() ? update(old[i], e.children[i]) : build(e.children[i]);
    if (i < old.size() && child == old[i]) old[i] = nullptr;
    if (child->parentWidget() != button) child->setParent(button);
    child->setAttribute(Qt::WA_TransparentForMouseEvents);
    child->show();
    next.push_back(child);
  }
  for (QWidget* left : old) {
    if (!left) continue;
    left->hide();
    left->setParent(nullptr);
    left->deleteLater();
  }
  button->set_after_label(std::move(next), static_cast<int>(e.spacing));
}

QWidget* Reconciler::focus_keeper(QWidget* staying) const {
  for (QWidget* w = staying; w && w != m_host; w = w->parentWidget())
    if (auto* area = qobject_cast<QScrollArea*>(w)) return area;
  return m_host;
}

void Reconciler::release_focus(QWidget* leaving, QWidget* keeper) {
  // Hiding or disabling the focused widget would hand the focus to the next
  // one in the focus chain, anywhere on the screen (disabling a row of
  // buttons hands it on from one to the next), and a scroll area scrolls to
  // show whatever receives it: the screen would open, or stay, scrolled away
  // from its start. The keeper scrolls nothing when it takes the focus.
  QWidget* focused = QApplication::focusWidget();
  if (focused && (focused == leaving || leaving->isAncestorOf(focused))) keeper->setFocus(Qt::OtherFocusReason);
}

void Reconciler::fire_press(QObject* sender) {
  auto found = m_handlers.find(sender);
  if (found == m_handlers.end() || !found->second.on_press) return;
  Message message = *found->second.on_press;
  m_dispatch(std::move(message));
}

QWidget* Reconciler::build(const Element& e) {
  QWidget* w = nullptr;
  switch (e.kind) {
    case ElementKind::Column:
    case ElementKind::Row: {
      w = new QWidget;
      auto* layout =
          new QBoxLayout(e.kind == ElementKind::Row ? QBoxLayout::LeftToRight : QBoxLayout::TopToBottom, w);
      layout->setContentsMargins(0, 0, 0, 0);
      break;
    }
    case ElementKind::Container: {
      auto* frame = new QFrame;
      auto* layout = new QVBoxLayout(frame);
      layout->setContentsMargins(0, 0, 0, 0);
      w = frame;
      break;
    }
    case ElementKind::Text: {
      auto* label = new QLabel;
      label->setTextFormat(Qt::PlainText);
      label->setTextInteractionFlags(Qt::TextSelectableByMouse);
      w = label;
      break;
    }
    case ElementKind::Button: {
      auto* button = new RowButton;
      QObject::connect(button, &QPushButton::clicked, &m_guard, [this, button] { fire_press(button); });
      w = button;
      break;
    }
    case ElementKind::TextInput: {
      auto* input = new QLineEdit;
      QObject::connect(input, &QLineEdit::textEdited, &m_guard, [this, input](const QString& value) {
        auto found = m_handlers.find(input);
        if (found != m_handlers.end() && found->second.on_input)
          m_dispatch(found->second.on_input(value.toStdString()));
      });
      QObject::connect(input, &QLineEdit::returnPressed, &m_guard, [this, input] { fire_press(input); });
      w = input;
      break;
    }
    case ElementKind::Checkbox: {
      auto* box = new QCheckBox;
      QObject::connect(box, &QCheckBox::clicked, &m_guard, [this, box](bool checked) {
        auto found = m_handlers.find(box);
        if (found != m_handlers.end() && found->second.on_toggle) m_dispatch(found->second.on_toggle(checked));
      });
      w = box;
      break;
    }
    case ElementKind::ProgressBar: {
      auto* bar = new QProgressBar;
      bar->setRange(0, 1000);
      bar->setTextVisible(false);
      w = bar;
      break;
    }
    case ElementKind::Rule: {
      auto* rule = new QFrame;
      rule->setProperty("rule", true);
      w = rule;
      break;
    }
    case ElementKind::Space: w = new QWidget; break;
    case ElementKind::Scrollable: {
      auto* area = new QScrollArea;
      area->setWidgetResizable(true);
      area->setFrameShape(QFrame::NoFrame);
      area->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      area->viewport()->setAutoFillBackground(false);
      w = area;
      break;
    }
    case ElementKind::Svg: w = new QLabel; break;
    case ElementKind::NativeList: w = new QListWidget; break;
  }
  w->setProperty(kKindProperty, static_cast<int>(e.kind));
  // In the guard's context: once the reconciler is gone, widgets that the
  // window deletes later no longer reach into it.
  QObject::connect(w, &QObject::destroyed, &m_guard, [this, w] { m_handlers.erase(w); });
  apply(w, e);
  reconcile_children(w, e);
  return w;
}

QWidget* Reconciler::update(QWidget* w, const Element& e) {
  if (w->property(kKindProperty).toInt() != static_cast<int>(e.kind)) return build(e);
  apply(w, e);
  reconcile_children(w, e);
  return w;
}

void Reconciler::apply(QWidget* w, const Element& e) {
  w->setProperty(kIdProperty, qstr(e.id));
  // The id is the object name too, so tests and accessibility tools find
  // the widget the way the views name it.
  if (w->objectName() != qstr(e.id)) w->setObjectName(qstr(e.id));
  set_style_property(w, "look", look_name(e.look));
  set_style_property(w, "tone", tone_name(e.tone));
  if (has_font(e.kind)) apply_font(w, e);
  apply_size(w, e);
  if (has_layout(e.kind)) {
    w->layout()->setSpacing(static_cast<int>(e.spacing));
    w->layout()->setContentsMargins(static_cast<int>(e.padding.left), static_cast<int>(e.padding.top),
                                    static_cast<int>(e.padding.right), static_cast<int>(e.padding.bottom));
  }
  Handlers handlers{e.on_press, e.on_input, e.on_toggle};
  switch (e.kind) {
    case ElementKind::Text: {
      auto* label = static_cast<QLabel*>(w);
      if (label->text() != qstr(e.content)) label->setText(qstr(e.content));
      label->setWordWrap(e.wrap);
      break;
    }
    case ElementKind::Button: {
      auto* button = static_cast<QPushButton*>(w);
      if (button->text() != qstr(e.content)) button->setText(qstr(e.content));
      if (!e.on_press && button->hasFocus()) release_focus(button, focus_keeper(button));
      button->setEnabled(e.on_press.has_value());
      button->setCursor(e.on_press ? Qt::PointingHandCursor : Qt::ArrowCursor);
      break;
    }
    case ElementKind::TextInput: {
      auto* input = static_cast<QLineEdit*>(w);
      if (input->text() != qstr(e.content)) input->setText(qstr(e.content));
      input->setPlaceholderText(qstr(e.placeholder));
      input->setEchoMode(e.masked ? QLineEdit::Password : QLineEdit::Normal);
      input->setReadOnly(!e.on_input);
      break;
    }
    case ElementKind::Checkbox: {
      auto* box = static_cast<QCheckBox*>(w);
      box->setText(qstr(e.content));
      box->setChecked(e.checked);
      if (!e.on_toggle && box->hasFocus()) release_focus(box, focus_keeper(box));
      box->setEnabled(static_cast<bool>(e.on_toggle));
      break;
    }
    case ElementKind::ProgressBar:
      static_cast<QProgressBar*>(w)->setValue(static_cast<int>(e.progress * 1000));
      break;
    case ElementKind::Rule: w->setFixedHeight(1); break;
    case ElementKind::Svg: render_svg(static_cast<QLabel*>(w), e); break;
    case ElementKind::NativeList: {
      auto* list = static_cast<QListWidget*>(w);
      QStringList items;
      for (const std::string& item : e.items) items << qstr(item);
      bool same = list->count() == items.size();
      for (int i = 0; same && i < items.size(); ++i) same = list->item(i)->text() == items[i];
      if (!same) {
        list->clear();
        list->addItems(items);
      }
      break;
    }
    default: break;
  }
  m_handlers[w] = std::move(handlers);
}

void Reconciler::reconcile_children(QWidget* w, const Element& e) {
  if (e.kind == ElementKind::Scrollable) {
    auto* area = static_cast<QScrollArea*>(w);
    if (e.children.empty()) return;
    QWidget* old = area->widget();
    QWidget* next = old ? update(old, e.children.front()) : build(e.children.front());
    if (next != old) {
      if (old) {
        release_focus(old, area);
        area->takeWidget()->deleteLater();
      }
      area->setWidget(next);
      next->setAutoFillBackground(false);
    }
    return;
  }
  if (e.kind == ElementKind::Button) {
    reconcile_button_row(static_cast<RowButton*>(w), e);
    return;
  }
  if (!has_layout(e.kind)) return;
  auto* layout = static_cast<QBoxLayout*>(w->layout());
  std::unordered_map<std::string, QWidget*> old;
  while (QLayoutItem* item = layout->takeAt(0)) {
    if (QWidget* child = item->widget()) old[child->property(kKeyProperty).toString().toStdString()] = child;
    delete item;
  }
  bool any_fill = false;
  for (std::size_t i = 0; i < e.children.size(); ++i) {
    const Element& child = e.children[i];
    std::string key = (child.id.empty() ? "#" + std::to_string(i) : child.id);
    QWidget* widget = nullptr;
    auto found = old.find(key);
    if (found != old.end()) {
      widget = update(found->second, child);
      if (widget == found->second) old.erase(found);
    } else {
      widget = build(child);
    }
    widget->setProperty(kKeyProperty, qstr(key));
    add_child(layout, e, child, widget);
    widget->show();
    any_fill = any_fill || fills(child, e.kind == ElementKind::Row);
  }
  // Without a filling child, the children keep their sizes at the start.
  if (!any_fill) layout->addStretch(1);
  // Out of the tree at once (so lookups no longer see them), deleted later:
  // one of them may be the button whose click is being handled.
  for (auto& [key, widget] : old) {
    release_focus(widget, focus_keeper(w));
    widget->hide();
    widget->setParent(nullptr);
    widget->deleteLater();
  }
}

}  // namespace quillmoor::qt
