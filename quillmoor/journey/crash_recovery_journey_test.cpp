// The program is killed with SIGKILL while a scheduled SFTP backup runs; the
// next start settles that job before anything may change archives: its
// work folder and staging files are removed, and it ends "interrupted", or
// "completed" with its archive recorded when a complete archive under the
// job's id was already on disk (the crash came after the archive's rename).

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "moor-core/snapshot/incremental/snapshot_step.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/source/archive_check_table.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/job_texts.h"
#include "quillmoor/app/gui_catalog.h"
#include "quillmoor/journey/journey.h"
#include "quillmoor/journey/sftp_project.h"

extern char** environ;

namespace quillmoor::journey {
namespace {

namespace fs = std::filesystem;

// The real program in a process group of its own, inside a private Secret
// Service session (testing/peers/secret_service_session.sh), its output in
// `log`. Killed as a group with SIGKILL, as a crash of the session would.
class ProgramProcess {
 public:
  ProgramProcess(const fs::path& data, const fs::path& temp, const fs::path& log) {
    const std::string script = (fs::path(MOOR_SOURCE_DIR) / "testing/peers/secret_service_session.sh").string();
    m_args = {script, QUILLMOOR_APP, "--data-dir", data.string()};
    for (char** e = environ; *e; ++e)
      if (!std::string_view(*e).starts_with("TMPDIR=")) m_env.emplace_back(*e);
    m_env.push_back("TMPDIR=" + temp.string());
    std::vector<char*> argv, envp;
    for (std::string& a : m_args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (std::string& e : m_env) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string log_path = log.string();
    m_pid = ::fork();
    if (m_pid == 0) {
      ::setpgid(0, 0);
      const int fd = ::open(log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd >= 0) {
        ::dup2(fd, 1);
        ::dup2(fd, 2);
      }
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    if (m_pid > 0) ::setpgid(m_pid, m_pid);
  }
  ~ProgramProcess() { kill_hard(); }

  [[nodiscard]] bool started() const { return m_pid > 0; }
  // Kills the group and reaps its leader; the program itself (a
  // grandchild) may still be on its way out, see wait_for_lock_release.
  void kill_hard() {
    if (m_pid <= 0) return;
    ::kill(-m_pid, SIGKILL);
    int status = 0;
    ::waitpid(m_pid, &status, 0);
    m_pid = -1;
  }

 private:
  std::vector<std::string> m_args, m_env;
  pid_t m_pid = -1;
};

struct CrashCase {
  const char* name;
  bool archive_on_disk;
  moor::JobStatus settled_as;
};

class CrashRecoveryJourney
    : public moor::testing::SshdSuite<::testing::TestWithParam<std::tuple<CrashCase, moor::UiLanguage>>> {};

// Waits (bounded) for the killed program's job to be under way: its work
// folder exists and its log is open, which the service does only after the
// job's row is recorded.
std::optional<std::string> wait_for_work_folder(const fs::path& data) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(data / "work", ec)) {
      const std::string id = entry.path().filename().string();
      if (entry.is_directory() && fs::exists(data / "logs" / (id + ".jsonl"), ec)) return id;
    }
    ::usleep(50'000);  // polling a folder another process fills; the bound above decides
  }
  return std::nullopt;
}

// Waits (bounded) until the killed program's window lock is free: the
// kernel drops it only once that process has fully exited.
bool wait_for_lock_release(const fs::path& lock_file) {
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (std::chrono::steady_clock::now() < deadline) {
    const int fd = ::open(lock_file.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return true;
    const bool free = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    ::close(fd);
    if (free) return true;
    ::usleep(50'000);  // polling another process's exit; the bound above decides
  }
  return false;
}

TEST_P(CrashRecoveryJourney, KilledBackupIsSettledAtTheNextStart) {
  const auto& [crash, language] = GetParam();
  moor::testing::TempDir dir("quillmoor-journey-");
  const fs::path data = dir / "data";
  moor::testing::FaultProxy relay(sshd().port());
  relay.hold(true);  // the job stays at its connection until the kill
  const fs::path remote = sshd().data_dir() / ("crash-" + std::string(crash.name));
  moor::testing::write_file(remote / "index.html", "<p>hi</p>");
  store_language(data, language);
  save_due_sftp_project(data, sshd(), relay.port(), remote);

  fs::create_directories(dir / "tmp");
  std::optional<std::string> job_id;
  {
    ProgramProcess program(data, dir / "tmp", dir / "program.log");
    ASSERT_TRUE(program.started());
    job_id = wait_for_work_folder(data);
    ASSERT_TRUE(job_id) << "the scheduled job did not start; program log:\n"
                        << moor::testing::read_file(dir / "program.log");
    program.kill_hard();
  }
  ASSERT_TRUE(wait_for_lock_release(data / std::string(kGuiLockFileName)));
  const fs::path archives = data / "archives";
  const fs::path staging = archives / (".quillmoor-backup-" + *job_id + "-abc123.tmp");
  moor::testing::write_file(staging, "half an archive");
  if (crash.archive_on_disk) {
    moor::testing::write_file(dir / "site" / "index.html", "<p>hi</p>");
    moor::snapshot::LocalFolderSource source(dir / "site");
    moor::snapshot::SnapshotProgress progress;
    auto written =
        moor::snapshot::create_snapshot_archive(source, kSftpProjectId, moor::SourceKind::Sftp, archives, *job_id,
                                                std::nullopt, progress, moor::source::archive_check_table());
    ASSERT_TRUE(written) << written.error().report();
  }

  moor::UiLanguageScope scope(language);
  relay.hold(false);
  Journey journey(std::string("crash-") + crash.name, data);
  ASSERT_TRUE(journey.wait_until_idle());
  EXPECT_TRUE(journey.state().catalog->recovery_finished());
  EXPECT_TRUE(may_change_archives(journey.state())) << "archive actions are open once the crash is settled";

  moor::desktop::DesktopCatalog& catalog = *journey.state().catalog;
  const moor::Job settled = job_row(catalog, *job_id);
  EXPECT_EQ(settled.status, crash.settled_as);
  EXPECT_FALSE(fs::exists(data / "work" / *job_id)) << "the job's work folder is removed";
  EXPECT_FALSE(fs::exists(staging)) << "the job's staging file is removed";
  EXPECT_EQ(count_rows(catalog, "SELECT COUNT(*) FROM snapshots"), crash.archive_on_disk ? 1 : 0);
  if (crash.archive_on_disk) {
    EXPECT_EQ(count_rows(catalog, "SELECT COUNT(*) FROM snapshots WHERE id=(SELECT id FROM jobs)"), 1)
        << "the found archive is recorded under its job's id";
  }
  ASSERT_TRUE(journey.state().notice.has_value()) << "the recovery reports what it did";

  ASSERT_TRUE(journey.click("nav-tasks"));
  ASSERT_TRUE(journey.wait_for("job-" + *job_id));
  EXPECT_TRUE(journey.shows_text(crash.archive_on_disk ? moor::texts::kDone.str() : moor::texts::kInterrupted.str()));
  journey.screenshot("tasks");
}

INSTANTIATE_TEST_SUITE_P(
    Crashes, CrashRecoveryJourney,
    ::testing::Combine(::testing::Values(CrashCase{"interrupted", false, moor::JobStatus::Interrupted},
                                         CrashCase{"archived", true, moor::JobStatus::Completed}),
                       ::testing::ValuesIn(kBothLanguages)),
    [](const ::testing::TestParamInfo<std::tuple<CrashCase, moor::UiLanguage>>& param) {
      return std::string(std::get<0>(param.param).name) + "_" + std::string(language_tag(std::get<1>(param.param)));
    });

}  // namespace
}  // namespace quillmoor::journey
