/*
 * Turns listed names into archive paths in layers. checked_entry_path runs archive_path_from_name,
 * which tests UTF-8 and turns backslashes into slashes, then check_remote_entry_path, which
 * repeats the portable check before looking at how components end. Apart from the backslashes
 * nothing is repaired: a path comes back unchanged or as an error.
 */
#include "moor-core/snapshot/archive_path.h"

#include <algorithm>

#include <fmt/format.h>

#include "moor-core/base/utf8.h"
#include "moor-core/texts/remote_texts.h"

namespace moor::snapshot {
namespace {

// Decodes the code point at text[i] (text is valid UTF-8) and advances i.
char32_t next_code_point(std::string_view text, std::size_t& i) {
  // The lead byte gives the length and the top bits. For "ж", bytes D0 B6, 0xD0 & 0x1F is 0x10,
  // and (0x10 << 6) | 0x36 gives U+0436.
  const auto lead = static_cast<unsigned char>(text[i]);
  std::size_t length = 1;
  char32_t value = lead;
  if (lead >= 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else if (lead >= 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if (lead >= 0xC0) {
    length = 2;
    value = lead & 0x1F;
  }
  for (std::size_t k = 1; k < length && i + k < text.size(); ++k) {
    value = (value << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
  }
  i += length;
  return value;
}

// Works on code points, not bytes: 0x85 is a control as U+0085, but it is also the second byte of
// "х" (D1 85), which must pass.
bool is_control(char32_t c) { return c < 32 || (c >= 127 && c <= 159); }

Error not_portable(std::string_view path) {
  return Error(ErrorKind::InvalidData, "Filename is not portable: " + shown_name(path));
}

}  // namespace

std::optional<std::size_t> utf8_error_index(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    const auto b0 = static_cast<unsigned char>(bytes[i]);
    if (b0 < 0x80) {
      ++i;
      continue;
    }
    std::size_t length = 0;
    // The tighter bounds apply to the second byte alone; later bytes take the full range 80 to BF.
    unsigned char low = 0x80;
    unsigned char high = 0xBF;
    // C0 and C1 are left out because they could only start overlong forms of ASCII characters.
    if (b0 >= 0xC2 && b0 <= 0xDF) {
      length = 2;
    } else if (b0 >= 0xE0 && b0 <= 0xEF) {
      length = 3;
      if (b0 == 0xE0) low = 0xA0;   // overlong
      if (b0 == 0xED) high = 0x9F;  // surrogates
    } else if (b0 >= 0xF0 && b0 <= 0xF4) {
      length = 4;
      if (b0 == 0xF0) low = 0x90;   // overlong
      if (b0 == 0xF4) high = 0x8F;  // past U+10FFFF
    } else {
      return i;
    }
    // A sequence cut off by the end of the text is reported at its first byte, as the other errors
    // are.
    if (i + length > bytes.size()) return i;
    const auto b1 = static_cast<unsigned char>(bytes[i + 1]);
    if (b1 < low || b1 > high) return i;
    for (std::size_t k = 2; k < length; ++k) {
      const auto b = static_cast<unsigned char>(bytes[i + k]);
      if (b < 0x80 || b > 0xBF) return i;
    }
    i += length;
  }
  return std::nullopt;
}

Result<void> check_utf8(std::string_view bytes) {
  if (auto index = utf8_error_index(bytes)) {
    return Error(ErrorKind::InvalidData, fmt::format("invalid utf-8 sequence from index {}", *index));
  }
  return ok();
}

Result<std::string> archive_path_from_name(std::string_view name) {
  if (utf8_error_index(name)) {
    return Error(ErrorKind::InvalidData, "Non-UTF-8 filenames are unsupported in MVP");
  }
  std::string path(name);
  // Must come before the component check, so that "..\x" is seen as ".." and "x" and refused.
  std::replace(path.begin(), path.end(), '\\', '/');
  return check_portable_path(path);
}

Result<std::string> check_portable_path(std::string_view path) {
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view component =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    // The whole path goes through this test before any character is examined, which fixes the
    // message when both rules are broken.
    if (component.empty() || component == "." || component == "..") {
      return Error(ErrorKind::InvalidData, "Unsafe archive path: " + shown_name(path));
    }
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  // next_code_point relies on valid UTF-8, so this test has to precede the loop.
  if (utf8_error_index(path)) return not_portable(path);
  for (std::size_t i = 0; i < path.size();) {
    const char32_t c = next_code_point(path, i);
    if (c == U':' || c == U'\\' || is_control(c)) return not_portable(path);
  }
  return std::string(path);
}

Result<std::string> check_remote_entry_path(std::string_view path) {
  std::string checked = TRY(check_portable_path(path));
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = checked.find('/', start);
    const std::size_t end = slash == std::string::npos ? checked.size() : slash;
    // A byte test is enough, since space and dot are ASCII and cannot occur inside a longer UTF-8
    // sequence.
    const char last = checked[end - 1];  // components are never empty here
    if (last == ' ' || last == '.') return not_portable(path);
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return checked;
}

Result<std::string> checked_entry_path(std::string_view name) {
  const std::string path = TRY(archive_path_from_name(name));
  return check_remote_entry_path(path);
}

Result<std::string> validate_remote_folder(std::string_view folder) {
  // The length is in bytes, and emptiness is tested first because front() needs at least one
  // character.
  if (folder.empty() || folder.size() > 4096 || folder.front() != '/' ||
      folder.find('\0') != std::string_view::npos) {
    return Error(texts::kChooseFolderOnServerOrEnterAbsolutePath);
  }
  return std::string(folder);
}

Result<void> validate_parallel_downloads(std::int64_t parallel_downloads) {
  if (parallel_downloads < 1 || parallel_downloads > 16) return Error(texts::kSetBetween1And16ParallelDownloads);
  return ok();
}

}  // namespace moor::snapshot
