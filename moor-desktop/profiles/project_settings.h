#pragma once

#include "moor-core/base/result.h"
#include "moor-core/records/profile.h"

namespace moor::desktop {

// Limits of a project's texts.
inline constexpr std::size_t kMaxProjectNameCodePoints = 200;
inline constexpr std::size_t kMaxDomainBytes = 500;
inline constexpr std::size_t kMaxRootBytes = 4096;

// Checks a project's connection settings by source kind, the first failure
// ending it (texts in the thread's language): an "http" project loses its
// database part; a root over 4096 bytes ("The connection path is too long");
// per kind: "ftp"/"ftps" the FTP settings checks; "http" the start URL, which
// then replaces `root` in its normalised form (and gives an empty `domain`
// the URL's host), then the crawl settings (validate_http_source); "sftp" the
// remote folder, parallel downloads, the SSH sign-in method and the SSH
// endpoint rule; "kubernetes" (no database) the Kubernetes settings;
// "database" needs a database ("Configure a database to use database-only
// mode"); "s3" (no database) the bucket settings (validate_s3_settings); everything
// else, "local" unless `local_allowed`, and "s3"/"kubernetes" with a
// database: "Local folder connections are no longer supported". Then the
// database settings and, for a database over SSH, the reuse rule ("You can
// reuse an SSH connection only with an SFTP source") or its own sign-in and
// endpoint. May change `profile` as said. Any thread; no I/O except the
// "local" folder test and the key file test of the SSH sign-in check.
[[nodiscard]] Result<void> validate_project_settings(Profile& profile, bool local_allowed);

// The name and domain checks of a save: a name that is not blank after
// trimming Unicode white space and has at most 200 code points ("Enter a
// project name of up to 200 characters"); a domain of at most 500 bytes
// ("The domain field is too long").
[[nodiscard]] Result<void> validate_project_name_and_domain(const Profile& profile);

}  // namespace moor::desktop
