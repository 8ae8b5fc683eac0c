/*
 * Proves that a remote database can be dumped by running a reduced dump and throwing its output
 * away. It shares the probe, the credentials hand-over and the completion checks with the real
 * remote dump, so both fail in the same ways.
 */
#include "moor-core/database/remote/remote_check.h"

#include "moor-core/base/secret_buffer.h"
#include "moor-core/database/credentials_text.h"
#include "moor-core/database/database_settings.h"
#include "moor-core/database/database_ssh.h"
#include "moor-core/database/remote/remote_dump.h"
#include "moor-core/database/remote/remote_dump_command.h"
#include "moor-core/database/remote/remote_stream.h"

namespace moor::database {
namespace {

using namespace std::chrono_literals;

constexpr RemoteStreamLimits kCheckLimits{30s, 33554432};

}  // namespace

Result<void> check_database_over_ssh(const DatabaseConfig& config, const SshConfig& ssh, std::string_view ssh_secret,
                                     std::string_view password) {
  // Settings and credentials are checked before the sign-in, so bad input costs no connection.
  TRY(validate_database_settings(config));
  const SecretBuffer credentials = TRY(build_credentials_text(config, password));
  const ssh::SshSession session = TRY(open_database_ssh(ssh, ssh_secret));
  TRY(probe_remote_tool_version(config, session, password));
  ssh::SshExecChannel channel = TRY(ssh::SshExecChannel::open(session, build_remote_check_command(config)));
  TRY(send_remote_credentials(channel, credentials));
  // No TRY here: a failed stream must close the channel before its error is returned.
  Result<RemoteStreamResult> streamed =
      stream_remote_output(session, channel, kCheckLimits, [](std::span<const std::byte>) { return ok(); });
  if (!streamed) {
    channel.close();
    return std::move(streamed).error();
  }
  // A stream that ends normally is not yet a success; the command's outcome is judged here.
  TRY(finish_remote_command(channel, streamed->stderr_bytes, password));
  return ok();
}

}  // namespace moor::database
