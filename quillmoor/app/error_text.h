#pragma once

#include <string>

#include "moor-core/base/error.h"

namespace quillmoor {

// The text the window shows for an error that an operation answered: its
// message followed by ": " and each cause in turn. The texts were made in the
// operation's language; nothing here is translated again. Pure; any thread.
[[nodiscard]] std::string error_text(const moor::Error& error);

}  // namespace quillmoor
