#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "moor-core/base/result.h"
#include "quillmoor/app/boot_settings.h"

namespace quillmoor {

struct ShowHelp {};
struct ShowVersion {};
struct ShowSelfCheck {};
// Start the program; data_dir is absent when it is to be resolved.
struct StartProgram {
  std::optional<std::filesystem::path> data_dir;
  RelaunchArguments relaunch;
};
using CommandLine = std::variant<ShowHelp, ShowVersion, ShowSelfCheck, StartProgram>;

// "quillmoor-app [--data-dir PATH | --version | --self-check]"
inline constexpr std::string_view kUsageLine = "quillmoor-app [--data-dir PATH | --version | --self-check]";

// Reads the relaunch arguments at the front of args (the program name already
// skipped) and advances `next` past them.
[[nodiscard]] moor::Result<RelaunchArguments> parse_relaunch_arguments(std::span<const std::string> args,
                                                                       std::size_t& next);

// The whole command line after the program name. Errors carry the texts the
// user sees, in the calling thread's language.
[[nodiscard]] moor::Result<CommandLine> parse_command_line(std::span<const std::string> args);

// The self-check report: one compact JSON object with its keys in byte order.
[[nodiscard]] std::string self_check_report(bool update_channel_ready);

// The version line: the product name, a space, the version.
[[nodiscard]] std::string version_line();

}  // namespace quillmoor
