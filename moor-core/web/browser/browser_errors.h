#pragma once

#include <string_view>

#include "moor-core/base/error.h"

// The errors of the headless browser, texts in the calling thread's language.
namespace moor::web {

// "Could not start Chromium for capture": the message of every failed start.
[[nodiscard]] Error chromium_start_error();
// "Install Chrome or Chromium to use browser mode".
[[nodiscard]] Error chromium_missing_error();
// "Could not capture the rendered page".
[[nodiscard]] Error capture_failed_error();
// "Could not capture the rendered page (<method>)": the browser answered a
// command with an error; the browser's own error object is not kept.
[[nodiscard]] Error command_failed_error(std::string_view method);
// A DevTools wait that passed its deadline: kind TimedOut, "The browser did
// not finish loading the page in time". Told apart from other time-outs (a
// socket write, a connect) by is_devtools_timed_out, never by its text.
[[nodiscard]] Error devtools_timed_out_error();
// True for the error of devtools_timed_out_error itself (not for errors that
// carry it as a cause).
[[nodiscard]] bool is_devtools_timed_out(const Error& error);

}  // namespace moor::web
