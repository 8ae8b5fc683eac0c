/*
 * Makes a dump with a local utility and turns it into a finished output. The version probe comes
 * first, then a scratch folder with a new file, then the stream, in which each chunk is written
 * and hashed while the size is reported. The file is synced and closed before the folder is handed
 * on to finish_dump_output. The scratch folder and the transfer are owned by local objects, so an
 * early return also ends them.
 */
#include "moor-core/database/direct/local_dump.h"

#include <memory>
#include <optional>

#include "moor-core/base/utf8.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/database/credentials_text.h"
#include "moor-core/database/database_settings.h"
#include "moor-core/database/direct/dump_command.h"
#include "moor-core/platform/file_handle.h"
#include "moor-core/texts/database_texts.h"
#include "moor-core/transfer/transfer_handle.h"

namespace moor::database {

namespace {

using namespace std::chrono_literals;

constexpr CaptureLimits kProbeLimits{10s, 4096};
// Compared after trimming, so white space around the version does not count.
constexpr std::size_t kMaxVersionText = 1024;

// The stream into the dump file, from the tunnel to the flush. The file is
// closed by the caller's handle on every outcome.
Result<DumpStreamResult> stream_dump(const DumpUtility& utility, platform::FileHandle& file, TransferHandle& transfer,
                                     const ProgressHandler& progress, const TunnelOpener& open_tunnel) {
  const DatabaseConfig& config = *utility.config;
  std::unique_ptr<LocalTunnel> tunnel;
  // Only the copy gets the tunnel's local port; the opener below is given the unchanged settings,
  // which name the real database port.
  DatabaseConfig copy = config;
  if (utility.tunnel) {
    if (!open_tunnel) return Error(texts::kUnknownDatabaseConnectionMethod);
    tunnel = TRY(open_tunnel(config, *utility.tunnel));
    copy.port = tunnel->port();
  }
  // A failure here drops the tunnel, which stops it and discards its error.
  const CredentialsFile credentials = TRY(write_credentials_file(copy, utility.password));
  const platform::ChildSpec command = build_dump_command(copy, utility.utility, credentials, false);
  // Megabytes to bytes without wrapping round: 512 gives 536870912, and anything above
  // 17592186044415 would overflow 64 bits, so it becomes the largest value.
  const std::uint64_t cap = copy.max_megabytes > UINT64_MAX / 1048576 ? UINT64_MAX : copy.max_megabytes * 1048576;
  const CaptureLimits limits{std::chrono::seconds(copy.timeout_minutes * 60), cap};
  crypto::Sha256 digest;
  // Passes on running totals, not increments. The progress handler may be empty; the transfer is
  // updated either way.
  const auto report = [&](std::uint64_t total) {
    if (progress) progress(total);
    report_transfer_progress(transfer, total);
  };
  Result<CaptureResult> captured = capture_utility_output(
      command, limits, utility.password,
      [&](std::span<const std::byte> chunk) -> Result<void> {
        // Written before it is hashed, and a failed write returns at once, so on success the
        // digest covers just the bytes that went into the file, in their order.
        TRY(file.write_all(chunk));
        digest.update(std::span(reinterpret_cast<const std::uint8_t*>(chunk.data()), chunk.size()));
        return ok();
      },
      report);
  // Makes the last reported figure equal the total in the result.
  if (captured) report(captured->total);
  if (tunnel) {
    // Finishes the tunnel after success and failure alike. It is told how the run ended and its
    // error is the one returned, so a tunnel failure also fails a dump whose output was complete.
    Result<void> merged = tunnel->finish(captured ? ok() : Result<void>(captured.error()));
    if (!merged) return std::move(merged).error();
  }
  // Still needed after the tunnel: should finish return success for a failed run, this keeps
  // `captured` from being read without a value.
  if (!captured) return std::move(captured).error();
  return DumpStreamResult{digest.finish_hex(), std::move(captured->diagnostics), captured->total};
}

}  // namespace

// Matches lower case only, so the caller lowers the text first; "MariaDB" as printed would not
// match.
bool mentions_mariadb(std::string_view text) { return text.find("mariadb") != std::string_view::npos; }

// Returns a view into the argument, which has to outlive it. For "  8.4\n" the first kept index is
// 2 and the last is 4, so the length is 4 - 2 + 1 = 3. Text of white space alone gives an empty
// view.
std::string_view trim_ascii_space(std::string_view text) {
  constexpr std::string_view kSpace = " \t\n\r\f\v";
  const std::size_t first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  return text.substr(first, text.find_last_not_of(kSpace) - first + 1);
}

// Changes A to Z only, whatever the locale, so the bytes of other UTF-8 characters stay intact.
std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

Result<std::string> probe_local_tool_version(const DumpUtility& utility) {
  // The probe needs no connection, so it gets neither a credentials file nor a passed descriptor.
  platform::ChildSpec command = new_dump_command(utility.utility);
  command.args.emplace_back("--version");
  std::string output;
  TRY(capture_utility_output(command, kProbeLimits, utility.password, [&](std::span<const std::byte> chunk) {
    output.append(reinterpret_cast<const char*>(chunk.data()), chunk.size());
    return ok();
  }));
  // Trimming, redacting and copying stay in one expression, because the trimmed view refers to
  // text that may last only until its end. The password is taken out because the version is kept
  // with the dump.
  std::string version = redact_secret(trim_ascii_space(utf8_lossy(output)), utility.password);
  if (version.empty() || version.size() > kMaxVersionText) return Error(texts::kInvalidResponseFromDumpUtility);
  // A MariaDB client can be installed under the name mysqldump, yet it does not know MySQL options
  // such as "--set-gtid-purged", so it is refused before a dump starts.
  if (utility.config->engine == DatabaseEngine::Mysql && mentions_mariadb(ascii_lower(version))) {
    return Error(texts::kSelectMariaDBAsDatabaseEngineForThisClient);
  }
  return version;
}

Result<DumpOutput> run_local_dump(const DumpUtility& utility, const ProgressHandler& progress,
                                  const std::filesystem::path& work_dir, const TunnelOpener& open_tunnel) {
  const DatabaseConfig& config = *utility.config;
  // Probed before anything is created, so an unsuitable client leaves no folder or transfer to
  // clean up.
  const std::string version = TRY(probe_local_tool_version(utility));
  const std::uint64_t started_at = unix_time_now();
  DumpScratchDir folder = TRY(create_scratch_dir(kDumpFolderPrefix, work_dir));
  const std::string_view file_name = dump_file_name(config.engine);
  // CreateNew fails if the file is already there, so the dump never overwrites or extends another
  // one.
  platform::FileHandle file = TRY(platform::open_file(folder.path() / file_name, platform::OpenMode::CreateNew));
  const TextPair& phase = utility.tunnel ? texts::kPostgreSQLDumpThroughSshTunnel : texts::kDirectDatabaseDump;
  TransferHandle transfer = start_transfer(phase.str(), "database/" + std::string(file_name), std::nullopt, 1, 1);
  // On a failure the transfer ends "stopped" or "failed" as it is dropped,
  // and the folder is removed with the partial file.
  DumpStreamResult stream = TRY(stream_dump(utility, file, transfer, progress, open_tunnel));
  // Sync and close can both report a late write error, so they have to succeed before the output
  // is finished.
  TRY(file.sync());
  TRY(file.close());
  // The folder's ownership moves on here; `folder` must not be used below.
  DumpOutput output = TRY(finish_dump_output(config, std::move(folder), file_name, version, started_at, stream));
  // Comes last, so a failure while finishing the output does not leave a transfer marked as
  // complete.
  complete_transfer(transfer);
  return output;
}

Result<DumpOutput> dump_database_direct(const DatabaseConfig& config, std::string_view password,
                                        const ProgressHandler& progress, const std::filesystem::path& work_dir) {
  const DumpUtility utility = TRY(locate_dump_utility(config, password, std::nullopt));
  return run_local_dump(utility, progress, work_dir);
}

}  // namespace moor::database
