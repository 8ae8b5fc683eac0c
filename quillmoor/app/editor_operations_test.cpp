// The editor's folder read on a real SFTP server (sshd on loopback), with a
// real catalog and the in-memory credential store; no window.

#include "quillmoor/app/editor_operations.h"

#include <gtest/gtest.h>

#include "moor-core/platform/fake/memory_credential_store.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-desktop/browsing/remote_browsing.h"

namespace quillmoor {
namespace {

namespace fs = std::filesystem;

class BrowseWorkerTest : public moor::testing::SshdSuite<::testing::Test> {
 protected:
  void SetUp() override {
    SshdSuite::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    m_root = sshd().data_dir() / ::testing::UnitTest::GetInstance()->current_test_info()->name();
    fs::create_directories(m_root / "www");
  }

  // Reads `m_root` with `token`, in the session `reuse` or a new one.
  moor::Result<RemoteListing> read(moor::CancelTokenPtr token, std::optional<moor::Uuid> reuse) {
    BrowseRequest request{m_catalog,    m_store,
                          "project",    moor::testing::sftp_source_of(sshd(), m_root.string()),
                          std::nullopt, m_root.string(),
                          reuse};
    Message answer = browse_worker(std::move(request), std::move(token), moor::Uuid::random());
    auto* listed = message_if<msg::RemoteFolderListed>(answer);
    if (!listed) return moor::Error(std::string("not a folder listing"));
    return std::move(listed->result);
  }

  fs::path m_root;
  moor::testing::TempDir m_dir;
  std::shared_ptr<moor::desktop::DesktopCatalog> m_catalog =
      MUST(moor::desktop::open_desktop_catalog(m_dir / "data"));
  std::shared_ptr<moor::platform::fake::MemoryCredentialStore> m_store =
      std::make_shared<moor::platform::fake::MemoryCredentialStore>();
  moor::UiLanguageScope m_english{moor::kUiEnglish};
};

// The user cancelled while the folder was being listed: whatever the listing
// gave, the answer is the cancellation and the session is ended, so that no
// session stays open for a chooser nobody shows.
TEST_F(BrowseWorkerTest, AReadCancelledByItsEndClosesItsSession) {
  moor::Result<RemoteListing> first = read(moor::CancelToken::create(), std::nullopt);
  ASSERT_TRUE(first.has_value()) << first.error().report();
  ASSERT_FALSE(first->error) << first->error->report();
  EXPECT_EQ(first->folders, std::vector<std::string>{"www"});
  const moor::Uuid session = first->session_id;

  moor::CancelTokenPtr cancelled = moor::CancelToken::create();
  cancelled->request_cancel();
  moor::Result<RemoteListing> second = read(cancelled, session);
  ASSERT_FALSE(second.has_value());
  EXPECT_EQ(second.error().kind(), moor::ErrorKind::Cancelled);
  EXPECT_EQ(second.error().text(), "The user stopped the backup");

  moor::Result<moor::source::RemoteFolderListing> after =
      moor::desktop::list_remote_folder(*m_catalog, session, std::nullopt);
  ASSERT_FALSE(after.has_value());
  EXPECT_EQ(after.error().reason(), moor::ErrorReason::BrowsingSessionEnded);
}

}  // namespace
}  // namespace quillmoor
