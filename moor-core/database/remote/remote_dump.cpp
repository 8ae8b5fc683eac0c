/*
 * Runs the dump utility on an SSH server and brings its output into a local file, hashing it on
 * the way. The public entry points differ in whose session they use and what a retry repeats; they
 * all end in run_remote_dump, which probes the version, streams the dump and passes the file to
 * finish_dump_output. Each attempt makes its own folder, file, transfer and channels, so nothing
 * of a failed attempt is reused. The credentials text is built before any work on the server and
 * sent only to the dump command, not to the probe.
 */
#include "moor-core/database/remote/remote_dump.h"

#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/database/credentials_text.h"
#include "moor-core/database/database_settings.h"
#include "moor-core/database/database_ssh.h"
#include "moor-core/database/direct/local_dump.h"
#include "moor-core/database/remote/remote_dump_command.h"
#include "moor-core/database/remote/remote_stream.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/storage/free_space.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::database {
namespace {

using namespace std::chrono_literals;

// The 4,096 bytes limit the raw answer while it is read; kMaxVersionText limits what remains after
// trimming and redaction.
constexpr RemoteStreamLimits kProbeLimits{30s, 4096};
constexpr std::size_t kMaxVersionText = 1024;
constexpr std::uint64_t kMiB = 1048576;
// The status a POSIX shell returns when it cannot find the command.
constexpr int kCommandNotFound = 127;

// The dump's stream into the open file and the completion checks; the
// channel is closed after a failed stream.
Result<DumpStreamResult> stream_dump(const DatabaseConfig& config, const ssh::SshSession& session,
                                     const SecretBuffer& credentials, std::string_view password,
                                     platform::FileHandle& file, TransferHandle& transfer,
                                     const ProgressHandler& progress) {
  const std::string command = build_remote_dump_command(config);
  // Saturates instead of wrapping. A limit of 500 gives 524,288,000 bytes; above
  // 17,592,186,044,415 the product would not fit 64 bits, and a wrapped value could be a tiny cap.
  const std::uint64_t cap = config.max_megabytes > UINT64_MAX / kMiB ? UINT64_MAX : config.max_megabytes * kMiB;
  const RemoteStreamLimits limits{std::chrono::seconds(config.timeout_minutes * 60), cap};
  ssh::SshExecChannel channel = TRY(ssh::SshExecChannel::open(session, command));
  // Sent before reading starts, because the remote command takes its credentials from standard
  // input.
  TRY(send_remote_credentials(channel, credentials));
  crypto::Sha256 digest;
  // An empty std::function throws when called, hence the test. The transfer is updated whether or
  // not the caller wants progress.
  const auto report = [&](std::uint64_t total) {
    if (progress) progress(total);
    report_transfer_progress(transfer, total);
  };
  Result<RemoteStreamResult> streamed = stream_remote_output(
      session, channel, limits,
      [&](std::span<const std::byte> chunk) -> Result<void> {
        // Written first and hashed second: a failed write ends the stream, and after a success the
        // digest covers the file's bytes in their order.
        TRY(file.write_all(chunk));
        digest.update(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
        return ok();
      },
      report);
  if (!streamed) {
    channel.close();
    return std::move(streamed).error();
  }
  // The exit is checked only after the output has been read. A utility that fails late can leave a
  // plausible file, and this is where that becomes an error.
  std::string diagnostics = TRY(finish_remote_command(channel, streamed->stderr_bytes, password));
  // Reports during the stream are spaced out, so the last one may lag behind; this one gives the
  // final total.
  report(streamed->total);
  return DumpStreamResult{digest.finish_hex(), std::move(diagnostics), streamed->total};
}

}  // namespace

Result<std::string> probe_remote_tool_version(const DatabaseConfig& config, const ssh::SshSession& session,
                                              std::string_view password) {
  const std::string_view tool = dump_utility_name(config.engine);
  ssh::SshExecChannel channel = TRY(ssh::SshExecChannel::open(session, std::string(tool) + " --version"));
  // Nothing is sent to the version command, so its input is ended at once and it cannot wait for
  // more.
  TRY(channel.send_eof());
  std::string output;
  Result<RemoteStreamResult> streamed =
      stream_remote_output(session, channel, kProbeLimits, [&](std::span<const std::byte> chunk) {
        output.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
        return ok();
      });
  if (!streamed) {
    channel.close();
    return std::move(streamed).error();
  }
  // The text returned on success is dropped, since only the exit matters here. Status 127 gets a
  // message naming the utility, with the original error kept as its cause; other failures pass
  // through unchanged.
  if (Result<std::string> finished = finish_remote_command(channel, streamed->stderr_bytes, password); !finished) {
    if (finished.error().code_of(CodeLibrary::ExitStatus) == kCommandNotFound) {
      return Error(
                 format_text(texts::kUtilityIsUnavailableOnSshServerInstallCompatible, {{"tool", std::string(tool)}}))
          .set_cause(std::move(finished).error());
    }
    return std::move(finished).error();
  }
  // The length test follows trimming and redaction, so an answer of blanks counts as empty and the
  // limit applies to the text that is returned.
  std::string version = redact_secret(trim_ascii_space(utf8_lossy(output)), password);
  if (version.empty() || version.size() > kMaxVersionText) return Error(texts::kInvalidResponseFromDumpUtility);
  // The test works one way only: engine "mysql" refuses a MariaDB client, but no opposite mismatch
  // is looked for. Lower-casing first makes the spelling of the name irrelevant.
  if (config.engine == DatabaseEngine::Mysql && mentions_mariadb(ascii_lower(version))) {
    return Error(texts::kServerUsesMariaDBClientSelectMariaDBAsDatabase);
  }
  return version;
}

Result<DumpOutput> run_remote_dump(const DatabaseConfig& config, const ssh::SshSession& session,
                                   const SecretBuffer& credentials, std::string_view password,
                                   const ProgressHandler& progress, const std::filesystem::path& work_dir) {
  // Comes before the folder and the transfer, so a missing or unsuitable utility leaves nothing
  // local to undo. The start time is taken after it and leaves the probe out.
  const std::string version = TRY(probe_remote_tool_version(config, session, password));
  const std::uint64_t started_at = unix_time_now();
  DumpScratchDir folder = TRY(create_scratch_dir(kDumpFolderPrefix, work_dir));
  TRY(storage::check_free_space(folder.path(), kMiB));
  const std::string_view file_name = dump_file_name(config.engine);
  // Declared after `folder`, so on an early return the handle is destroyed before the folder is
  // removed. CreateNew fits the fresh folder, where no such file should exist.
  platform::FileHandle file = TRY(platform::open_file(folder.path() / file_name, platform::OpenMode::CreateNew));
  // The total is std::nullopt because the size of a dump is unknown until the stream ends.
  TransferHandle transfer = start_transfer(texts::kDatabaseDumpOverSshPhase.str(),
                                           "database/" + std::string(file_name), std::nullopt, 1, 1);
  // On a failure the transfer ends "stopped" or "failed" as it is dropped,
  // and the folder is removed with the partial file.
  const DumpStreamResult stream = TRY(stream_dump(config, session, credentials, password, file, transfer, progress));
  // The file is flushed and closed before finish_dump_output opens it again by path to check it.
  // Errors from either step fail the dump.
  TRY(file.sync());
  TRY(file.close());
  DumpOutput output = TRY(finish_dump_output(config, std::move(folder), file_name, version, started_at, stream));
  // Comes last, so a dump that streamed well but failed the format check is not shown as
  // completed.
  complete_transfer(transfer);
  return output;
}

Result<DumpOutput> dump_database_over_ssh_attempt(const DatabaseConfig& config, const SshConfig& ssh,
                                                  std::string_view ssh_secret, std::string_view password,
                                                  const ProgressHandler& progress,
                                                  const std::filesystem::path& work_dir) {
  // The checks sit inside the attempt, so the credentials text is built anew on each retry. The
  // session is declared after it and is destroyed first.
  TRY(validate_database_settings(config));
  const SecretBuffer credentials = TRY(build_credentials_text(config, password));
  const ssh::SshSession session = TRY(open_database_ssh(ssh, ssh_secret));
  return run_remote_dump(config, session, credentials, password, progress, work_dir);
}

Result<DumpOutput> dump_database_over_ssh(std::string_view label, const DatabaseConfig& config, const SshConfig& ssh,
                                          std::string_view ssh_secret, std::string_view password,
                                          const ProgressHandler& progress, const std::filesystem::path& work_dir,
                                          const RetryPolicy& retry) {
  return retry.run(label, [&] {
    return dump_database_over_ssh_attempt(config, ssh, ssh_secret, password, progress, work_dir);
  });
}

Result<DumpOutput> run_remote_dump_with_retry(std::string_view label, sftp::SftpConnection& connection,
                                              const DatabaseConfig& config, const SecretBuffer& credentials,
                                              std::string_view password, const ProgressHandler& progress,
                                              const std::filesystem::path& work_dir) {
  // The first attempt uses the session as it stands. Later ones replace it first, as a dropped
  // connection may be why the last one failed; `connection.session` is read after that, so the new
  // session is used.
  return connection.retry.run(label, [&](unsigned attempt) -> Result<DumpOutput> {
    if (attempt > 1) TRY(sftp::reconnect_sftp(connection));
    return run_remote_dump(config, connection.session, credentials, password, progress, work_dir);
  });
}

Result<DumpOutput> dump_database_over_source_ssh(const DatabaseConfig& config, sftp::SftpConnection& connection,
                                                 std::string_view password, const ProgressHandler& progress,
                                                 const std::filesystem::path& work_dir) {
  // Done outside the retry, unlike in dump_database_over_ssh_attempt: invalid settings fail once,
  // and one credentials text serves all attempts.
  TRY(validate_database_settings(config));
  const SecretBuffer credentials = TRY(build_credentials_text(config, password));
  return run_remote_dump_with_retry(texts::kDatabaseDumpOverSshRetryLabel.str(), connection, config, credentials,
                                    password, progress, work_dir);
}

}  // namespace moor::database
