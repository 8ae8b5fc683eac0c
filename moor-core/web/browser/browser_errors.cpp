#include "moor-core/web/browser/browser_errors.h"

#include <string>

#include "moor-core/texts/web_texts.h"

namespace moor::web {

Error chromium_start_error() {
  return Error(texts::kCouldNotStartChromiumForCapture).set_reason(ErrorReason::BrowserStartFailed);
}

Error chromium_missing_error() { return Error(texts::kInstallChromeOrChromiumToUseBrowserMode); }

Error capture_failed_error() { return Error(texts::kCouldNotCaptureRenderedPage); }

Error command_failed_error(std::string_view method) {
  std::string text = texts::kCouldNotCaptureRenderedPage.str();
  text += " (";
  text += method;
  text += ')';
  return Error(std::move(text));
}

Error devtools_timed_out_error() {
  Error error(ErrorKind::TimedOut, texts::kBrowserDidNotFinishLoadingPageInTime.str());
  error.set_reason(ErrorReason::BrowserTimedOut);
  return error;
}

bool is_devtools_timed_out(const Error& error) { return error.reason() == ErrorReason::BrowserTimedOut; }

}  // namespace moor::web
