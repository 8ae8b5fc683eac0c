#include "quillmoor/qt/reconciler.h"

#include "quillmoor/app/theme.h"
#include "quillmoor/app/views.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>

namespace quillmoor::qt {
namespace {

QApplication& application() {
  static int argc = 1;
  static char name[] = "reconciler_test";
  static char* argv[] = {name, nullptr};
  qputenv("QT_QPA_PLATFORM", "offscreen");
  // Never destroyed: at exit it would outlive the toolkit's own input-device
  // registry, and deleting its devices then crashes.
  static QApplication* app = new QApplication(argc, argv);
  return *app;
}

// Constructed before the fixture's widgets.
struct WithApplication {
  WithApplication() { (void)application(); }
};

class ReconcilerTest : public ::testing::Test, private WithApplication {
 protected:
  ReconcilerTest() : reconciler(&host, [this](Message m) { sent.push_back(std::move(m)); }) {}

  QWidget host;
  std::vector<Message> sent;
  Reconciler reconciler;
};

TEST_F(ReconcilerTest, KeepsWidgetsOfMatchingIdsAndReplacesChangedKinds) {
  reconciler.reconcile(column({text("a").with_id("first"), button("Go", msg::DismissNotice{}).with_id("go")}));
  QWidget* first = reconciler.find("first");
  QWidget* go = reconciler.find("go");
  ASSERT_TRUE(first && go);

  // Reordered, one changed: the label widget is the same object with new text.
  reconciler.reconcile(column({button("Go", msg::DismissNotice{}).with_id("go"), text("b").with_id("first")}));
  EXPECT_EQ(reconciler.find("first"), first);
  EXPECT_EQ(qobject_cast<QLabel*>(first)->text(), "b");
  EXPECT_EQ(reconciler.find("go"), go);

  reconciler.reconcile(column({text("now a text").with_id("go")}));
  EXPECT_NE(reconciler.find("go"), go);
  EXPECT_TRUE(qobject_cast<QLabel*>(reconciler.find("go")));
  QApplication::processEvents();
}

TEST_F(ReconcilerTest, ButtonsSendTheirMessageAndWithoutOneAreDisabled) {
  reconciler.reconcile(row({button("Open", msg::Navigate{Screen{ScreenKind::Tasks, {}}}).with_id("open"),
                            button("Wait", std::nullopt).with_id("wait")}));
  auto* open = qobject_cast<QPushButton*>(reconciler.find("open"));
  auto* wait = qobject_cast<QPushButton*>(reconciler.find("wait"));
  ASSERT_TRUE(open && wait);
  EXPECT_FALSE(wait->isEnabled());
  open->click();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_EQ(message_if<msg::Navigate>(sent[0])->screen.kind, ScreenKind::Tasks);

  // The same widget sends the message of the latest tree.
  reconciler.reconcile(row({button("Open", msg::DismissNotice{}).with_id("open")}));
  open->click();
  ASSERT_EQ(sent.size(), 2U);
  EXPECT_TRUE(holds_message<msg::DismissNotice>(sent[1]));
}

TEST_F(ReconcilerTest, InputsReportEditsAndLooksBecomeStyleProperties) {
  reconciler.reconcile(
      column({text_input("Name", "abc", [](std::string v) -> Message { return msg::CopyPath{std::move(v)}; })
                  .with_id("name"),
              text("muted").with_id("t").with_tone(Tone::Muted)}));
  auto* input = qobject_cast<QLineEdit*>(reconciler.find("name"));
  ASSERT_TRUE(input);
  EXPECT_EQ(input->text(), "abc");
  EXPECT_EQ(input->property("look").toString(), "input");
  EXPECT_EQ(reconciler.find("t")->property("tone").toString(), "muted");
  input->setFocus();
  input->end(false);
  input->insert("d");
  emit input->textEdited(input->text());
  ASSERT_FALSE(sent.empty());
  EXPECT_EQ(message_if<msg::CopyPath>(sent.back())->path, "abcd");
}

TEST_F(ReconcilerTest, EnterInAnInputSendsItsSubmitMessageOnlyWhenItHasOne) {
  reconciler.reconcile(column({text_input("Password", "", nullptr).with_id("pw").on_enter(msg::DismissNotice{})}));
  auto* input = qobject_cast<QLineEdit*>(reconciler.find("pw"));
  ASSERT_TRUE(input);
  emit input->returnPressed();
  ASSERT_EQ(sent.size(), 1U);
  EXPECT_TRUE(holds_message<msg::DismissNotice>(sent[0]));
  reconciler.reconcile(column({text_input("Password", "", nullptr).with_id("pw").on_enter(std::nullopt)}));
  emit input->returnPressed();
  EXPECT_EQ(sent.size(), 1U) << "an invalid form is not submitted";
}

// A pressed button that its own message disables (with every other control,
// while an operation runs) must not hand the focus down the screen from one
// control to the next: the scroll area would follow it and scroll the page.
TEST_F(ReconcilerTest, DisablingTheFocusedControlsLeavesTheScrollWhereItWas) {
  auto page = [](bool enabled) {
    std::optional<Message> press;
    std::function<Message(bool)> toggle;
    if (enabled) {
      press = msg::DismissNotice{};
      toggle = [](bool) -> Message { return msg::Tick{}; };
    }
    std::vector<Element> items{text("Title").with_id("title"), button("Pressed", press).with_id("pressed")};
    for (int i = 0; i < 30; ++i) {
      items.push_back(button("Below " + std::to_string(i), press).with_id("below-" + std::to_string(i)));
      items.push_back(
          checkbox("Option " + std::to_string(i), enabled, toggle).with_id("option-" + std::to_string(i)));
    }
    return vertical_scrollable("area", column(std::move(items)));
  };
  host.resize(300, 200);
  host.show();
  reconciler.reconcile(page(true));
  QApplication::setActiveWindow(&host);
  auto* area = qobject_cast<QScrollArea*>(reconciler.find("area"));
  ASSERT_TRUE(area);
  host.layout()->activate();
  QApplication::processEvents();
  for (const char* focused : {"pressed", "option-0"}) {
    SCOPED_TRACE(focused);
    reconciler.reconcile(page(true));
    reconciler.find(focused)->setFocus(Qt::MouseFocusReason);
    ASSERT_EQ(QApplication::focusWidget(), reconciler.find(focused));
    ASSERT_EQ(area->verticalScrollBar()->value(), 0);
    ASSERT_GT(area->verticalScrollBar()->maximum(), 0);

    reconciler.reconcile(page(false));
    QApplication::processEvents();
    EXPECT_EQ(area->verticalScrollBar()->value(), 0);
    EXPECT_EQ(QApplication::focusWidget(), area);
  }
}

// The window may be destroyed after its reconciler (and widgets replaced
// just before are deleted later still): their destruction must not reach
// into the freed reconciler. AddressSanitizer reports it when it does.
TEST(ReconcilerLifetime, WidgetsMayOutliveTheReconciler) {
  (void)application();
  auto host = std::make_unique<QWidget>();
  auto reconciler = std::make_unique<Reconciler>(host.get(), [](Message) {});
  reconciler->reconcile(column({text("a").with_id("first"), button("Go", msg::DismissNotice{}).with_id("go")}));
  EXPECT_EQ(reconciler->find("go")->objectName(), "go");
  reconciler->reconcile(column({text("b").with_id("second")}));  // the old ones are deleted later
  reconciler.reset();
  host.reset();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// A widget built for a live window gets its font before it has a parent;
// the font must survive being placed under a styled parent (an early
// re-polish once made every freshly built card show the default face).
TEST_F(ReconcilerTest, FreshWidgetsKeepTheirFontsOncePlaced) {
  const QFont previous_font = QApplication::font();
  QFont app_font(QStringLiteral("sans-serif"));
  app_font.setPixelSize(16);
  QApplication::setFont(app_font);
  application().setStyleSheet(QString::fromStdString(global_style_sheet()));
  reconciler.reconcile(vertical_scrollable("area", text("empty")));
  QApplication::processEvents();

  reconciler.reconcile(vertical_scrollable(
      "area", column({card(column({text("Title").with_id("title").with_face(Face::InterBold).with_size(16),
                                   text("small").with_id("small").with_size(12).with_tone(Tone::Muted),
                                   action_button("Log", msg::DismissNotice{}).with_id("log")}))})));
  QApplication::processEvents();
  struct Want {
    const char* id;
    int pixels;
    bool bold;
  };
  for (const Want& want : {Want{"title", 16, true}, Want{"small", 12, false}, Want{"log", 12, true}}) {
    SCOPED_TRACE(want.id);
    QWidget* w = reconciler.find(want.id);
    ASSERT_TRUE(w);
    EXPECT_EQ(w->font().pixelSize(), want.pixels);
    EXPECT_EQ(w->font().bold(), want.bold);
  }
  EXPECT_EQ(reconciler.find("small")->property("tone").toString(), "muted");
  application().setStyleSheet({});
  QApplication::setFont(previous_font);
}

// Filling children share the room by the portions they ask for, whatever
// their contents, so a table's header and rows line up.
TEST_F(ReconcilerTest, FillingChildrenShareTheRoomByTheirPortions) {
  auto portion = [](Element e, float p) {
    e.width = {Length::Mode::Fill, p};
    return e;
  };
  host.resize(900, 100);
  for (const char* wide_text : {"a", "a much longer text than the other one has"}) {
    SCOPED_TRACE(wide_text);
    reconciler.reconcile(
        row({portion(text(wide_text).with_id("five"), 5), portion(text("b").with_id("four"), 4)}).with_id("table"));
    host.layout()->activate();
    reconciler.find("table")->layout()->activate();
    const int five = reconciler.find("five")->width();
    const int four = reconciler.find("four")->width();
    ASSERT_GT(four, 0);
    EXPECT_NEAR(static_cast<double>(five) / four, 5.0 / 4.0, 0.05) << five << " and " << four;
  }
}

}  // namespace
}  // namespace quillmoor::qt
