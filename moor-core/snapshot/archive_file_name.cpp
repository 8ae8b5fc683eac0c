/*
 * Joins a snapshot id and the extension into a file name, and gets the id back by splitting the
 * path's last component and testing the stem as a UUID. Forming a name makes no such test.
 */
#include "moor-core/snapshot/archive_file_name.h"

#include "moor-core/json/uuid.h"

namespace moor::snapshot {
namespace {

constexpr std::string_view kArchiveExtension = ".tar";

}  // namespace

std::string archive_file_name(std::string_view snapshot_id) {
  std::string name(snapshot_id);
  name += kArchiveExtension;
  return name;
}

std::filesystem::path archive_file_path(const std::filesystem::path& archive_folder, std::string_view snapshot_id) {
  return archive_folder / archive_file_name(snapshot_id);
}

std::optional<std::string> parse_archive_file_name(const std::filesystem::path& path) {
  // A name that is just ".tar" has an empty extension under std::filesystem rules, so it stops
  // here.
  if (path.extension() != kArchiveExtension) return std::nullopt;
  std::string stem = path.stem().string();
  if (!Uuid::parse(stem)) return std::nullopt;
  return stem;
}

}  // namespace moor::snapshot
