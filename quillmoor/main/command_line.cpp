/*
 * Turns the program's arguments into a single command to carry out, or an error text, without
 * acting on it. Relaunch options are taken from the front first, moving a shared index past what
 * they used; what remains may be one main option with its value. The two report functions build
 * the text for the version and self-check commands.
 */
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

// A process id: digits with one optional leading plus sign, at most the
// largest unsigned 32-bit value (text that is not valid Unicode has a byte
// that is no digit, so it is refused too).
bool valid_process_id(std::string_view text) {
  // "+17" passes, while "+" alone becomes empty and "++17" fails at its second sign.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return false;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<std::uint64_t>(c - '0');
    // Checking after each digit keeps the value small enough that the next multiplication cannot
    // overflow 64 bits, however long the text is. 4294967295 passes and 4294967296 is refused.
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
  // Accepted only after the update options: if it comes first, a following --update-ready is left
  // for parse_command_line, which answers with the usage error.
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
  // Cannot wrap, since next is below the size here. For "--update-rolled-back --data-dir d", next
  // is 1 and after is 1.
  const std::size_t after = args.size() - next - 1;
  // Help and version ignore further arguments and drop the relaunch details.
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
  // The JSON is joined by hand without escaping, so the version must hold no quotes or
  // backslashes.
  return std::string("{\"update_channel_ready\":") + (update_channel_ready ? "true" : "false") + ",\"version\":\"" +
         std::string(kVersion) + "\"}";
}

std::string version_line() { return std::string(kProductName) + " " + std::string(kVersion); }

}  // namespace quillmoor
