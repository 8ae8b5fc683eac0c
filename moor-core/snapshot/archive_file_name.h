#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace moor::snapshot {

// The one place where an archive's file name is formed and read back. An
// archive is named after its snapshot id, which is also the id of the job
// that wrote it: "<id>.tar" directly in its archive folder. Pure; any thread.

// "<snapshot_id>.tar".
[[nodiscard]] std::string archive_file_name(std::string_view snapshot_id);

// archive_folder / archive_file_name(snapshot_id).
[[nodiscard]] std::filesystem::path archive_file_path(const std::filesystem::path& archive_folder,
                                                      std::string_view snapshot_id);

// The snapshot id of a path whose last component is an archive's name: the
// extension is exactly ".tar" and the stem reads as a UUID (in any form the
// UUID reader takes). Nothing for any other name. Looks only at the name.
[[nodiscard]] std::optional<std::string> parse_archive_file_name(const std::filesystem::path& path);

}  // namespace moor::snapshot
