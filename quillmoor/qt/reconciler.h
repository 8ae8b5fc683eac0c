#pragma once

#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <QPointer>
#include <QWidget>

#include "quillmoor/app/element.h"
#include "quillmoor/app/message.h"

class QBoxLayout;

namespace quillmoor::qt {

class RowButton;

// Maps element trees onto Qt widgets under one host widget. Each redraw
// compares the new tree with the widgets of the last one: a child whose id
// (or, without one, position) and kind match keeps its widget and only has
// its properties updated; others are made anew and the leftovers deleted.
// Looks and tones become dynamic properties that the one global style sheet
// selects on. Main thread only.
class Reconciler {
 public:
  // Called with the message of a pressed button, an edited input or a
  // toggled checkbox. It may redraw at once.
  using Dispatch = std::function<void(Message)>;

  Reconciler(QWidget* host, Dispatch dispatch);
  Reconciler(const Reconciler&) = delete;
  Reconciler& operator=(const Reconciler&) = delete;

  void reconcile(const Element& root);

  // The widget of the element with this id in the last tree; nullptr when
  // there is none.
  [[nodiscard]] QWidget* find(std::string_view id) const;
  [[nodiscard]] QWidget* root() const { return m_root; }

 private:
  struct Handlers {
    std::optional<Message> on_press;
    std::function<Message(std::string)> on_input;
    std::function<Message(bool)> on_toggle;
  };

  QWidget* build(const Element& e);
  // Updates w to show e; answers w, or a new widget when w cannot.
  QWidget* update(QWidget* w, const Element& e);
  void apply(QWidget* w, const Element& e);
  void reconcile_children(QWidget* w, const Element& e);
  // A button's children: the widgets after its label.
  void reconcile_button_row(RowButton* button, const Element& e);
  void fire_press(QObject* sender);
  // Where the focus goes when the focused widget leaves from under
  // `staying`: the nearest scroll area above it, else the host.
  [[nodiscard]] QWidget* focus_keeper(QWidget* staying) const;
  // Moves the keyboard focus to `keeper` when it is inside `leaving`.
  void release_focus(QWidget* leaving, QWidget* keeper);

  QWidget* m_host;
  Dispatch m_dispatch;
  QWidget* m_root = nullptr;
  std::unordered_map<QObject*, Handlers> m_handlers;
  // The context of every connection into this reconciler; declared last so
  // it is destroyed first, cutting them before the handlers go.
  QObject m_guard;
};

}  // namespace quillmoor::qt
