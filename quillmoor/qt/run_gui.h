#pragma once

#include "moor-core/base/result.h"
#include "quillmoor/app/boot_settings.h"

class QApplication;

namespace quillmoor::qt {

// Registers the fonts, sets up the application (default text size 16, the
// global style sheet) and runs the window until the program ends. Failure:
// the toolkit could not start. Main thread; call once.
[[nodiscard]] moor::Result<void> run_gui(int& argc, char** argv, const BootSettings& settings);

// The program's application settings: no quit with the last window, the
// name, the fonts, the default text size and the global style sheet. Main
// thread, once per application.
void configure_application(QApplication& app);

// Registers Inter Regular, Inter Bold and JetBrains Mono Regular from the
// system's font files, in that order; answers how many were registered.
int register_fonts();

}  // namespace quillmoor::qt
