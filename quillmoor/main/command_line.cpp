#include "quillmoor/main/command_line.h"

#include <cstdint>

#include "moor-core/texts/app_texts.h"
#include "quillmoor/app/product.h"

namespace quillmoor {
namespace {

using moor::texts::kInvalidParentProcessId;
using moor::texts::kSpecifyPathAfterDataDir;
using moor::texts::kTooManyArguments;
using moor::texts::kUsage;

bool valid_utf8(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size()) {
    auto c = static_cast<unsigned char>(s[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
    if (len == 0 || i + len > s.size()) return false;
    std::uint32_t cp = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
    for (std::size_t k = 1; k < len; ++k) {
      auto cc = static_cast<unsigned char>(s[i + k]);
      if ((cc & 0xC0) != 0x80) return false;
      cp = (cp << 6) | (cc & 0x3F);
    }
    const std::uint32_t min[] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < min[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
    i += len;
  }
  return true;
}

// A process id: valid Unicode, digits with one optional leading plus sign, at
// most the largest unsigned 32-bit value.
bool valid_process_id(std::string_view text) {
  if (!valid_utf8(text)) return false;
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    if (value > UINT32_MAX) return false;
  }
  return true;
}

}  // namespace

moor::Result<RelaunchArguments> parse_relaunch_arguments(std::span<const std::string> args, std::size_t& next) {
  RelaunchArguments relaunch;
  if (next < args.size() && args[next] == "--update-ready") {
    if (next + 1 >= args.size()) return moor::Error(kUsage);
    relaunch.update_ready = std::filesystem::path(args[next + 1]);
    next += 2;
  } else if (next < args.size() && args[next] == "--update-rolled-back") {
    relaunch.rolled_back = true;
    next += 1;
  }
  if (next < args.size() && args[next] == "--wait-for-parent") {
    if (next + 1 >= args.size() || !valid_process_id(args[next + 1])) return moor::Error(kInvalidParentProcessId);
    next += 2;  // the process id is checked, not used
  }
  return relaunch;
}

moor::Result<CommandLine> parse_command_line(std::span<const std::string> args) {
  std::size_t next = 0;
  RelaunchArguments relaunch = TRY(parse_relaunch_arguments(args, next));
  if (next >= args.size()) return CommandLine{StartProgram{std::nullopt, std::move(relaunch)}};
  const std::string& option = args[next];
  const std::size_t after = args.size() - next - 1;
  if (option == "-h" || option == "--help") return CommandLine{ShowHelp{}};
  if (option == "--version") return CommandLine{ShowVersion{}};
  if (option == "--data-dir") {
    if (after == 0) return moor::Error(kSpecifyPathAfterDataDir);
    if (after > 1) return moor::Error(kTooManyArguments);
    return CommandLine{StartProgram{std::filesystem::path(args[next + 1]), std::move(relaunch)}};
  }
  if (option == "--self-check") {
    if (after > 0) return moor::Error(kTooManyArguments);
    return CommandLine{ShowSelfCheck{}};
  }
  return moor::Error(kUsage);
}

std::string self_check_report(bool update_channel_ready) {
  return std::string("{\"update_channel_ready\":") + (update_channel_ready ? "true" : "false") + ",\"version\":\"" +
         std::string(kVersion) + "\"}";
}

std::string version_line() { return std::string(kProductName) + " " + std::string(kVersion); }

}  // namespace quillmoor
