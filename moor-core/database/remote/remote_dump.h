#pragma once

#include <filesystem>
#include <string>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/database/direct/utility_capture.h"
#include "moor-core/database/dump_output.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/sftp/sftp_connection.h"
#include "moor-core/ssh/ssh_session.h"

namespace moor::database {

// The dump utility's version on the SSH server: "<utility> --version" on an
// exec channel, nothing written to it, read within 30 s and 4096 bytes
// ("The dump exceeds the configured size limit" beyond), completion checked
// as for a dump. Status 127 becomes "The {tool} utility is unavailable on the
// SSH server. ..." over the SshCommandExit; another non-zero status is the
// SshCommandExit. The answer, trimmed and with the password redacted, must be
// 1 to 1024 bytes ("Invalid response from the dump utility"); engine "mysql"
// with an answer naming MariaDB fails with "The server uses a MariaDB client.
// Select MariaDB as the database engine". Session's thread; cancellable.
[[nodiscard]] Result<std::string> probe_remote_tool_version(const DatabaseConfig& config,
                                                            const ssh::SshSession& session,
                                                            std::string_view password);

// One dump on the SSH server over a signed-in session: the version probe, a
// new "quillmoor-db-" folder in `work_dir` (1 MiB free space checked) with the dump file,
// the transfer "Database dump over SSH", the remote command with
// `credentials` on its standard input ("Could not send database settings"),
// the dump streamed into the file and hashed within max_megabytes and
// timeout_minutes, the completion checks, then finish_dump_output. On any
// failure the channel is closed, the transfer ends "stopped" or "failed" and
// the folder is gone. `progress` receives the total at most every 200 ms and
// once at the end. The session is left signed in and blocking. Job thread;
// cancellable through its token.
[[nodiscard]] Result<DumpOutput> run_remote_dump(const DatabaseConfig& config, const ssh::SshSession& session,
                                                 const SecretBuffer& credentials, std::string_view password,
                                                 const ProgressHandler& progress,
                                                 const std::filesystem::path& work_dir);

// One attempt over a separate connection: the settings check, the
// credentials text, a new sign-in with `ssh` and `ssh_secret`, run_remote_dump;
// the session is closed and the credentials text wiped on every outcome.
[[nodiscard]] Result<DumpOutput> dump_database_over_ssh_attempt(const DatabaseConfig& config, const SshConfig& ssh,
                                                                std::string_view ssh_secret,
                                                                std::string_view password,
                                                                const ProgressHandler& progress,
                                                                const std::filesystem::path& work_dir);

// dump_database_over_ssh_attempt under the shared retry rule with `label`
// (three attempts, each signing in anew; retryable failures only; a Stop
// wins). Job thread.
[[nodiscard]] Result<DumpOutput> dump_database_over_ssh(std::string_view label, const DatabaseConfig& config,
                                                        const SshConfig& ssh, std::string_view ssh_secret,
                                                        std::string_view password, const ProgressHandler& progress,
                                                        const std::filesystem::path& work_dir,
                                                        const RetryPolicy& retry = {});

// run_remote_dump over the source's connection under the connection's retry
// rule; before attempts 2 and 3 the connection signs in again
// (sftp::reconnect_sftp, so its SFTP channel stays usable for the rest of the
// job); a failed sign-in counts as that attempt's failure.
[[nodiscard]] Result<DumpOutput> run_remote_dump_with_retry(std::string_view label, sftp::SftpConnection& connection,
                                                            const DatabaseConfig& config,
                                                            const SecretBuffer& credentials,
                                                            std::string_view password,
                                                            const ProgressHandler& progress,
                                                            const std::filesystem::path& work_dir);

// The route over the source's SSH connection: the settings check and the
// credentials text (errors unchanged), then run_remote_dump_with_retry with
// "Database dump over SSH"; the credentials text is wiped on every outcome.
[[nodiscard]] Result<DumpOutput> dump_database_over_source_ssh(const DatabaseConfig& config,
                                                               sftp::SftpConnection& connection,
                                                               std::string_view password,
                                                               const ProgressHandler& progress,
                                                               const std::filesystem::path& work_dir);

}  // namespace moor::database
