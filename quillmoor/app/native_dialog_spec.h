#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace quillmoor {

// The dialog of a request kind, its filter and default name in the
// language of the moment it was asked for.
struct NativeDialogSpec {
  enum class Mode : std::uint8_t { OpenFile, OpenFolder, SaveFile } mode = Mode::OpenFile;
  std::optional<std::string> filter_name;
  std::vector<std::string> extensions;  // without dots
  std::optional<std::string> default_name;
};

}  // namespace quillmoor
