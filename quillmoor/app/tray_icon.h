#pragma once

#include <functional>
#include <memory>

#include "moor-core/base/ui_language.h"

namespace quillmoor {

// The notification-area icon as the state holds it. The toolkit layer makes
// it; dropping the last reference removes the icon. Main thread only.
class TrayIcon {
 public:
  virtual ~TrayIcon() = default;
  // Sets the language of the icon's menu ("Open Дорби", "Quit").
  virtual void set_language(moor::UiLanguage language) = 0;
  // Adds the icon again after the notification area was re-created; false
  // when that failed (the caller then drops the icon).
  [[nodiscard]] virtual bool readd() = 0;
};

// Makes the icon with its menu in the given language; nothing when the
// platform has no notification area or the icon cannot be added (not an
// error: the program then runs without it).
using TrayFactory = std::function<std::unique_ptr<TrayIcon>(moor::UiLanguage)>;

}  // namespace quillmoor
