#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "moor-core/records/job.h"
#include "moor-core/testing/fault_proxy.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-desktop/catalog/desktop_catalog.h"

// A catalog holding one SFTP project whose server is reached through a
// relay the test can hold (so a job stays running until the test lets the
// server answer), with a schedule that is due. Set up before the window
// starts; read back through the window's own catalog afterwards.
namespace quillmoor::journey {

inline constexpr std::string_view kSftpProjectId = "0c6f3a52-9d1e-4b7a-8f21-5e3d7c9a1b40";
inline constexpr std::string_view kSftpProjectName = "Site over SFTP";

// Saves the project (the server's files under `remote_root`, its host key
// confirmed, sign-in by the server's client key) and a schedule due since
// long ago into the catalog of `data_dir`. Fails the test on error.
void save_due_sftp_project(const std::filesystem::path& data_dir, const moor::testing::SshdPeer& sshd,
                           std::uint16_t port, const std::filesystem::path& remote_root);

// The catalog's row of a job; fails the test when missing.
[[nodiscard]] moor::Job job_row(moor::desktop::DesktopCatalog& catalog, std::string_view id);
// How many rows a count query answers.
[[nodiscard]] std::int64_t count_rows(moor::desktop::DesktopCatalog& catalog, std::string_view query);
// The ".tar" files directly in a folder.
[[nodiscard]] std::vector<std::filesystem::path> archive_files(const std::filesystem::path& folder);

}  // namespace quillmoor::journey
