#pragma once

#include <filesystem>
#include <memory>
#include <optional>

#include "moor-core/platform/credential_store.h"
#include "quillmoor/app/update_service.h"

namespace quillmoor {

// Arguments a relaunch after an update puts in front of the options.
struct RelaunchArguments {
  std::optional<std::filesystem::path> update_ready;
  bool rolled_back = false;
};

// What main hands to the window's boot function.
struct BootSettings {
  std::filesystem::path data_dir;
  RelaunchArguments relaunch;
  // Where updates are checked: the build's channel; tests set their own.
  UpdateChannel update_channel = build_update_channel();
  // Where the projects' secrets live; none: the user's Secret Service.
  std::shared_ptr<moor::platform::CredentialStore> credential_store;
  // A certificate authority that S3 connections trust as well as the
  // system's: set only by tests, for the per-run certificate of their own
  // S3 server. Certificates are checked either way.
  std::optional<std::filesystem::path> s3_ca_file;
};

}  // namespace quillmoor
