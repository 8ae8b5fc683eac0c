/*
 * Appends job events as JSON lines to one file per job, and reads or copies that file by path
 * without needing a JobLog object. Writing runs from append through encode_log_line to write_line
 * under one mutex, which guards the counter, the file and the torn flag together; a failure ends
 * in the stored last error, not in a return value. The tail read and the export begin with
 * job_log_path, so the id is checked before a file is opened, and they take no lock shared with a
 * log that is still being written.
 */
#include "moor-desktop/job_log/job_log.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <span>
#include <utility>

#include "moor-core/base/clock.h"
#include "moor-core/base/text_pair.h"
#include "moor-core/json/uuid.h"
#include "moor-core/storage/staged_file.h"
#include "moor-core/storage/working_folder.h"
#include "moor-core/texts/job_texts.h"

namespace moor::desktop {
namespace {

// A clock set before 1970 gives a negative count, which the unsigned cast would turn into a huge
// time; -5 seconds is stamped as 0 instead.
std::uint64_t unix_seconds_now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// A job-level event that ends the job: the line must survive a crash.
bool ends_the_job(const Event& event) {
  // The phase word follows the language of the thread that made the event, so both words count. A
  // failed event with another phase, such as a single transfer, does not end the job and is not
  // flushed.
  const bool job_level = event.phase == texts::kJob.ru || event.phase == texts::kJob.en;
  if (!job_level) return false;
  switch (event.status.value()) {
    case EventStatus::Failed:
    case EventStatus::Stopped:
    case EventStatus::Completed: return true;
    case EventStatus::Started:
    case EventStatus::Progress:
    case EventStatus::Skipped:
    case EventStatus::Warning:
    case EventStatus::Retry:
    case EventStatus::Unknown: return false;
  }
  return false;
}

// Bytes copied per read by the log export.
constexpr std::size_t kCopyChunk = 65536;

}  // namespace

Result<std::filesystem::path> job_log_path(const std::filesystem::path& logs_folder, std::string_view job_id) {
  // The id becomes a file name: only a UUID can never leave the folder.
  TRY(Uuid::parse(job_id));
  // The id keeps its spelling, so the same UUID with and without hyphens names two different
  // files.
  return logs_folder / (std::string(job_id) + ".jsonl");
}

JobLog::JobLog(std::filesystem::path path, std::unique_ptr<platform::WritableFile> file)
    : m_path(std::move(path)), m_file(std::move(file)) {}

Result<std::shared_ptr<JobLog>> JobLog::open(const std::filesystem::path& logs_folder, std::string_view job_id,
                                             platform::FileSystem& file_system) {
  std::filesystem::path path = TRY(job_log_path(logs_folder, job_id));
  // Checked before the file is created, since creating it would follow a linked folder.
  TRY(storage::ensure_not_symlink(logs_folder));
  std::unique_ptr<platform::WritableFile> file = TRY(file_system.create_new(path));
  // The constructor is private, so std::make_shared could not call it.
  return std::shared_ptr<JobLog>(new JobLog(std::move(path), std::move(file)));
}

Entry JobLog::append(const Event& event) {
  MutexLock lock(m_mutex);
  Entry entry;
  entry.sequence = ++m_sequence;
  entry.time = unix_seconds_now();
  entry.event = event;
  // The lambda gives TRY a Result to return into, so encoding and write errors meet in one place
  // while append still returns its entry. REQUIRES repeats the lock because thread-safety analysis
  // looks at a lambda on its own.
  Result<void> written = [&]() REQUIRES(m_mutex) -> Result<void> {
    const std::string line = TRY(encode_log_line(entry));
    return write_line(line, ends_the_job(event));
  }();
  // A later failure replaces this text; a later success does not clear it.
  if (!written) m_last_error = format_text(texts::kCouldNotSaveLog, {{"error", written.error().chain_text()}});
  return entry;
}

Result<void> JobLog::write_line(std::string_view line, bool flush) {
  // Declared outside the branch because `line` points into it for the rest of the function.
  std::string torn_fix;
  if (m_torn) {
    torn_fix.reserve(line.size() + 1);
    torn_fix.push_back('\n');
    torn_fix.append(line);
    line = torn_fix;
  }
  auto rest = std::as_bytes(std::span(line.data(), line.size()));
  // One call may take only part of the bytes, so the loop offers the remainder until none is left.
  while (!rest.empty()) {
    auto n = m_file->write_some(rest);
    // Zero bytes without an error would repeat forever, so it counts as an I/O error. If nothing
    // at all was written, m_torn keeps its value, since an older fragment may still end the file.
    if (!n || *n == 0) {
      // Part of the line may be in the file; the next line starts afresh.
      if (rest.size() != line.size()) m_torn = true;
      if (!n) return std::move(n).error();
      return Error::from_errno(EIO);
    }
    rest = rest.subspan(*n);
  }
  // The whole line is in the file by now, so a sync that fails below reports an error without
  // marking the line as torn.
  m_torn = false;
  if (flush) TRY(m_file->sync());
  return ok();
}

std::optional<std::string> JobLog::last_error() const {
  MutexLock lock(m_mutex);
  return m_last_error;
}

Entry append_job_log_line(JobLog& log, const Event& event) { return log.append(event); }

Entry append_job_event(JobLog& log, EventStatus status, std::string message) {
  Event event;
  event.phase = texts::kJob.str();
  event.status = status;
  event.reason = std::move(message);
  return log.append(event);
}

std::optional<Entry> parse_log_line(std::string_view line) {
  Result<Entry> entry = decode_log_entry(line);
  if (!entry) return std::nullopt;
  return std::move(*entry);
}

Result<LogTail> read_job_log_tail(const std::filesystem::path& logs_folder, std::string_view job_id) {
  const std::filesystem::path path = TRY(job_log_path(logs_folder, job_id));
  LogTail tail{path.string(), {}};
  Result<platform::FileHandle> opened = platform::open_file(path, platform::OpenMode::Read);
  if (!opened) {
    if (opened.error().kind() == ErrorKind::NotFound) return tail;
    return std::move(opened).error();
  }
  platform::FileHandle file = std::move(*opened);
  const std::uint64_t size = TRY(file.size());
  // At 524288 bytes start is 0 and the first line is kept; at 524289 it is 1 and the first line is
  // dropped.
  const std::uint64_t start = size > kJobLogTailBytes ? size - kJobLogTailBytes : 0;
  std::string text(static_cast<std::size_t>(size - start), '\0');
  std::size_t got = 0;
  while (got < text.size()) {
    const std::size_t n = TRY(file.read_at(start + got, std::as_writable_bytes(std::span(text).subspan(got))));
    if (n == 0) break;
    got += n;
  }
  text.resize(got);

  std::string_view rest(text);
  if (start > 0) {
    // The window may begin inside a line: drop everything up to its end.
    const std::size_t first_break = rest.find('\n');
    if (first_break == std::string_view::npos) return tail;
    rest.remove_prefix(first_break + 1);
  }
  std::vector<Entry>& entries = tail.entries;
  // The piece after the last line feed is parsed too: it is empty in a complete file and skipped,
  // but a last line lacking only its feed still counts.
  for (;;) {
    const std::size_t line_end = rest.find('\n');
    if (auto entry = parse_log_line(rest.substr(0, line_end))) entries.push_back(std::move(*entry));
    if (line_end == std::string_view::npos) break;
    rest.remove_prefix(line_end + 1);
  }
  // Trimmed after parsing, so skipped lines do not use up the limit; of 300 entries the first 100
  // go.
  if (entries.size() > kJobLogTailEntries) {
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kJobLogTailEntries));
  }
  return tail;
}

Result<void> copy_job_log(const std::filesystem::path& logs_folder, std::string_view job_id,
                          const std::filesystem::path& destination) {
  const std::filesystem::path log_path = TRY(job_log_path(logs_folder, job_id));
  if (!destination.is_absolute()) return Error(texts::kChooseAbsolutePathForLog);
  std::error_code ec;
  // Resolving both paths also catches a link to the log or a path with dots in it. canonical needs
  // an existing path, so a new destination skips the comparison.
  if (std::filesystem::exists(destination, ec)) {
    const std::filesystem::path original = std::filesystem::canonical(log_path, ec);
    if (ec) return Error::from_errno(ec.value());
    const std::filesystem::path target = std::filesystem::canonical(destination, ec);
    if (ec) return Error::from_errno(ec.value());
    if (original == target) return Error(texts::kThisIsOriginalLog);
  }
  // Opened before the staged file is created, so a job without a log leaves nothing in the
  // destination folder.
  platform::FileHandle log = TRY(platform::open_file(log_path, platform::OpenMode::Read));
  TRY(log.size());
  // The root folder is its own parent, which the second test catches.
  if (!destination.has_parent_path() || destination.parent_path() == destination) {
    return Error(texts::kChooseFolderForLog);
  }
  storage::StagedFile copy = TRY(storage::StagedFile::create(destination, ".tmp"));
  std::string buffer(kCopyChunk, '\0');
  for (std::uint64_t offset = 0;;) {
    const std::size_t n = TRY(log.read_at(offset, std::as_writable_bytes(std::span(buffer))));
    if (n == 0) break;
    TRY(copy.writer().write(std::string_view(buffer.data(), n)));
    offset += n;
  }
  TRY(log.close());
  return copy.commit(storage::Replace::Allow);
}

std::filesystem::path job_logs_folder(const std::filesystem::path& data_folder) { return data_folder / "logs"; }

Result<LogTail> read_job_log(const std::filesystem::path& data_folder, std::string_view job_id) {
  return read_job_log_tail(job_logs_folder(data_folder), job_id);
}

Result<void> export_job_log(const std::filesystem::path& data_folder, std::string_view job_id,
                            const std::filesystem::path& destination) {
  return copy_job_log(job_logs_folder(data_folder), job_id, destination);
}

}  // namespace moor::desktop
