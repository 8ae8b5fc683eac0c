// Remote folder browsing of the service against a real OpenSSH server: the
// one session slot, its admission, parking at a project save and the
// takeover by the next backup.

#include "moor-desktop/browsing/remote_browsing.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

#include "moor-core/testing/error_matchers.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/threads/auxiliary_thread_slot.h"
#include "moor-desktop/backup_management/backup_job_fixture.h"
#include "moor-desktop/profiles/folder_close_thread.h"
#include "moor-desktop/profiles/project_save.h"

namespace moor::desktop {
namespace {

namespace fs = std::filesystem;
using test::kProject;
using ::testing::ElementsAre;

// The answer for a session that is no longer the slot's, told by its reason.
auto session_ended() {
  return ::testing::AllOf(moor::testing::FailsWith(ErrorKind::Message, "The remote folder browsing session ended"),
                          moor::testing::HasReason(ErrorReason::BrowsingSessionEnded));
}

class RemoteBrowsingTest : public testing::SshdSuite<test::BackupJobFixture> {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_root = sshd().data_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(m_root / "www" / "a");
    fs::create_directories(m_root / "logs");
    testing::write_file(m_root / "www" / "index.html", "<p>");
  }

  SourceConfig source() const {
    SourceConfig c = testing::sftp_source_of(sshd(), m_root.string());
    c.parallel_downloads = 2;
    return c;
  }
  Result<Uuid> open(const SourceConfig& config) {
    return open_remote_browser(*m_catalog, m_store, kProject, config, std::nullopt);
  }
  Result<std::string> save(const SourceConfig& config, std::optional<Uuid> session) {
    Profile profile;
    profile.id = std::string(kProject);
    profile.name = "Site";
    profile.source = config;
    return save_profile_with_secrets(*m_catalog, m_store, profile, SecretInputs{}, session);
  }
  bool parked() { return MUST(m_catalog->parked_session().lock())->has_value(); }

  fs::path m_root;
};

TEST_F(RemoteBrowsingTest, OneSessionAtATimeAnsweringOnlyToItsOwnId) {
  const Uuid first = MUST(open(source()));
  const source::RemoteFolderListing listed = MUST(list_remote_folder(*m_catalog, first, m_root.string()));
  EXPECT_EQ(listed.path, m_root.string());
  EXPECT_THAT(listed.folders, ElementsAre("logs", "www"));

  const Uuid second = MUST(open(source()));
  EXPECT_NE(first, second);
  EXPECT_THAT(list_remote_folder(*m_catalog, first, m_root.string()), session_ended());
  // Closing an unknown (here: the replaced) id changes nothing.
  MUST(close_remote_browser(*m_catalog, first));
  EXPECT_THAT(MUST(list_remote_folder(*m_catalog, second, (m_root / "www").string())).folders, ElementsAre("a"));
  MUST(close_remote_browser(*m_catalog, second));
  EXPECT_THAT(list_remote_folder(*m_catalog, second, std::nullopt), session_ended());
}

TEST_F(RemoteBrowsingTest, FailedOpeningsLeaveTheSlotAsTheRulesSay) {
  // A kind that cannot be browsed: its text, and the slot emptied.
  const Uuid open_one = MUST(open(source()));
  SourceConfig web;
  web.kind = SourceKind::Http;
  EXPECT_EQ(open(web).error().text(), "You can browse folders over SFTP, FTP and FTPS");
  EXPECT_THAT(list_remote_folder(*m_catalog, open_one, std::nullopt), session_ended());

  // A fifth concurrent server request is refused and the slot is untouched.
  const Uuid current = MUST(open(source()));
  std::vector<AuxiliaryThreadSlot> busy;
  while (running_auxiliary_threads() < kMaxAuxiliaryThreads) busy.push_back(MUST(take_auxiliary_thread_slot()));
  EXPECT_EQ(open(source()).error().text(),
            "Previous credential or server requests are still finishing. Try again later.");
  EXPECT_TRUE(list_remote_folder(*m_catalog, current, std::nullopt));
  busy.pop_back();
  EXPECT_TRUE(open(source()));

  // A Stop before the slot is written leaves it as it was.
  busy.clear();
  const Uuid kept = MUST(open(source()));
  const CancelTokenPtr token = CancelToken::create();
  token->request_cancel();
  {
    CancelScope scope(token);
    EXPECT_FALSE(open(source()));
  }
  EXPECT_TRUE(list_remote_folder(*m_catalog, kept, std::nullopt));
}

TEST_F(RemoteBrowsingTest, SessionParkedAtSaveIsTakenOverByTheNextBackup) {
  const Uuid session = MUST(open(source()));
  MUST(save(source(), session));
  EXPECT_TRUE(parked());
  EXPECT_THAT(list_remote_folder(*m_catalog, session, std::nullopt), session_ended());

  CancelScope scope(m_token);
  PreparedJob job = MUST(start_manual_backup(m_catalog, kProject, m_store));
  EXPECT_TRUE(job.reusable_sftp.has_value());
  EXPECT_FALSE(parked());
  EXPECT_TRUE(MUST(run_backup_job(
                       m_catalog, std::move(job), m_token, [](JobUpdate) {}, m_steps))
                  .has_value());
}

TEST_F(RemoteBrowsingTest, SessionOpenedWithOtherSettingsOrATypedSecretIsNotParked) {
  SourceConfig browsed = source();
  browsed.parallel_downloads = 1;  // not part of the connection: still fits
  SourceConfig other_port = source();
  other_port.port = 1;  // same server in the session, other settings saved
  MUST(save(source(), MUST(open(browsed))));
  EXPECT_TRUE(parked());
  // The save with changed connection settings closes both the browsing
  // session and the session parked before.
  MUST(save(other_port, MUST(open(browsed))));
  EXPECT_FALSE(parked());

  // Typed for the session but not at the save: not kept.
  const Uuid typed = MUST(open_remote_browser(*m_catalog, m_store, kProject, source(), SecretBuffer("")));
  MUST(save(source(), typed));
  EXPECT_FALSE(parked());
}

TEST(FolderCloseThreadTest, DropsWhatItIsGivenOnItsOwnNamedThread) {
  struct Probe {
    std::shared_ptr<std::promise<std::string>> seen;
    ~Probe() {
      if (!seen) return;
      char name[16] = {};
      pthread_getname_np(pthread_self(), name, sizeof name);
      seen->set_value(name);
    }
    Probe(std::shared_ptr<std::promise<std::string>> p) : seen(std::move(p)) {}
    Probe(Probe&& other) noexcept : seen(std::move(other.seen)) {}
  };
  auto promise = std::make_shared<std::promise<std::string>>();
  std::future<std::string> name = promise->get_future();
  close_on_folder_thread(Probe(std::move(promise)));
  ASSERT_EQ(name.wait_for(std::chrono::seconds(10)), std::future_status::ready);
  EXPECT_EQ(name.get(), "quillmoor-folde");
}

}  // namespace
}  // namespace moor::desktop
