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
#include "moor-core/texts/job_texts.h"

namespace moor::desktop {
namespace {

std::uint64_t unix_seconds_now() {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(wall_now().time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

// A job-level event that ends the job: the line must survive a crash.
bool ends_the_job(const Event& event) {
  const bool job_level = event.phase == texts::kJob.ru || event.phase == texts::kJob.en;
  return job_level && (event.status == "failed" || event.status == "stopped" || event.status == "completed");
}

Result<void> ensure_private_folder(const std::filesystem::path& folder) {
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return ok();
  if (errno != ENOENT) return Error::from_errno(errno);
  std::error_code ec;
  std::filesystem::create_directories(folder.parent_path(), ec);
  if (ec) return Error::from_errno(ec.value());
  if (::mkdir(folder.c_str(), 0700) == 0 || errno == EEXIST) return ok();
  return Error::from_errno(errno);
}

}  // namespace

std::filesystem::path job_log_path(const std::filesystem::path& logs_folder, std::string_view job_id) {
  return logs_folder / (std::string(job_id) + ".jsonl");
}

JobLog::JobLog(std::filesystem::path path, platform::FileHandle file)
    : m_path(std::move(path)), m_file(std::move(file)) {}

Result<std::shared_ptr<JobLog>> JobLog::open(const std::filesystem::path& logs_folder, std::string_view job_id) {
  TRY(ensure_private_folder(logs_folder));
  std::filesystem::path path = job_log_path(logs_folder, job_id);
  platform::FileHandle file = TRY(platform::open_file(path, platform::OpenMode::Append));
  return std::shared_ptr<JobLog>(new JobLog(std::move(path), std::move(file)));
}

Entry JobLog::append(const Event& event) {
  std::lock_guard lock(m_mutex);
  Entry entry;
  entry.sequence = ++m_sequence;
  entry.time = unix_seconds_now();
  entry.event = event;
  Result<void> written = [&]() -> Result<void> {
    const std::string line = TRY(encode_log_line(entry));
    return write_line(line, ends_the_job(event));
  }();
  if (!written) m_last_error = format_text(texts::kCouldNotSaveLog, {{"error", written.error().chain_text()}});
  return entry;
}

Result<void> JobLog::write_line(std::string_view line, bool flush) {
  std::string torn_fix;
  if (m_torn) {
    torn_fix.reserve(line.size() + 1);
    torn_fix.push_back('\n');
    torn_fix.append(line);
    line = torn_fix;
  }
  auto rest = std::as_bytes(std::span(line.data(), line.size()));
  while (!rest.empty()) {
    auto n = m_file.write_some(rest);
    if (!n || *n == 0) {
      // Part of the line may be in the file; the next line starts afresh.
      if (rest.size() != line.size()) m_torn = true;
      if (!n) return std::move(n).error();
      return Error::from_errno(EIO);
    }
    rest = rest.subspan(*n);
  }
  m_torn = false;
  if (flush) TRY(m_file.sync());
  return ok();
}

std::optional<std::string> JobLog::last_error() const {
  std::lock_guard lock(m_mutex);
  return m_last_error;
}

Entry append_job_log_line(JobLog& log, const Event& event) { return log.append(event); }

Entry append_job_event(JobLog& log, std::string_view status, std::string message) {
  Event event;
  event.phase = texts::kJob.str();
  event.status = std::string(status);
  event.reason = std::move(message);
  return log.append(event);
}

RetryNoticeSink job_log_retry_notice_sink(std::shared_ptr<JobLog> log) {
  return log_retry_notice([log = std::move(log)](std::string_view status, std::string message) {
    append_job_event(*log, status, std::move(message));
  });
}

Result<std::vector<Entry>> read_job_log(const std::filesystem::path& logs_folder, std::string_view job_id) {
  platform::FileHandle file = TRY(platform::open_file(job_log_path(logs_folder, job_id), platform::OpenMode::Read));
  const std::uint64_t size = TRY(file.size());
  const std::uint64_t start = size > kJobLogTailBytes ? size - kJobLogTailBytes : 0;
  std::string text(static_cast<std::size_t>(size - start), '\0');
  const std::size_t got = TRY(file.read_at(start, std::as_writable_bytes(std::span(text.data(), text.size()))));
  text.resize(got);

  std::string_view rest(text);
  if (start > 0) {
    // The window may begin inside a line: drop everything up to its end.
    const std::size_t first_break = rest.find('\n');
    if (first_break == std::string_view::npos) return std::vector<Entry>{};
    rest.remove_prefix(first_break + 1);
  }
  std::vector<Entry> entries;
  for (;;) {
    const std::size_t line_end = rest.find('\n');
    if (auto entry = decode_log_entry(rest.substr(0, line_end))) entries.push_back(std::move(*entry));
    if (line_end == std::string_view::npos) break;
    rest.remove_prefix(line_end + 1);
  }
  if (entries.size() > kJobLogTailEntries) {
    entries.erase(entries.begin(), entries.end() - static_cast<std::ptrdiff_t>(kJobLogTailEntries));
  }
  return entries;
}

}  // namespace moor::desktop
