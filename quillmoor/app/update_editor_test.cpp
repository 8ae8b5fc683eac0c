// The editor's messages through the real update loop, on a real catalog in a
// temporary data folder; no window.

#include <gtest/gtest.h>

#include "moor-core/testing/loopback_tcp.h"
#include "moor-core/texts/remote_texts.h"
#include "quillmoor/app/app_loop_fixture.h"
#include "quillmoor/app/editor_edits.h"
#include "quillmoor/app/views.h"

namespace quillmoor {
namespace {

// Drives editor messages through the loop and compares the resulting state, the pending task and,
// for the operation line, the built view. SetUp lets start-up finish and opens the editor of a new
// project, so a test begins with that editor open and its follow-up commands still pending. From
// there a test either steps the loop to receive a worker's real answer, or writes a request slot
// and its answer by hand to play one in flight. Requests and answers are matched by id, which is
// how the late-result cases are built.
class UpdateEditorTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Actions are refused until the catalog has opened, so start-up is drained before the first
    // editor message. A failed assertion here keeps the test body from running.
    m_loop.run_until_idle();
    ASSERT_TRUE(may_act(state()));
    state().ui_language = moor::kUiEnglish;
    m_loop.dispatch(msg::NewProject{});
    ASSERT_TRUE(state().editing.editor);
  }
  AppState& state() { return m_loop.state(); }
  void send(Message m) { m_loop.dispatch(std::move(m)); }

  // The order of these members matters: the loop's folder is built from m_dir, and destruction in
  // reverse order ends the loop before the temporary folder object goes.
  moor::testing::TempDir m_dir;
  testing::AppLoop m_loop{m_dir / "data"};
  moor::UiLanguageScope m_english{moor::kUiEnglish};
};

TEST_F(UpdateEditorTest, NewProjectFocusesTheNameInputAndChecksTheCredentialStore) {
  // These are the commands left by the NewProject sent in SetUp. The focus command comes first,
  // and the step below brings the answer of the credential check.
  ASSERT_EQ(m_loop.pending.commands.size(), 2U);
  const auto* focus = std::get_if<command::FocusInput>(&m_loop.pending.commands[0]);
  ASSERT_TRUE(focus);
  EXPECT_EQ(focus->widget_id, "project-name");
  // A store that answers says nothing.
  EXPECT_TRUE(holds_message<msg::CredentialStoreChecked>(m_loop.step()));
  EXPECT_FALSE(state().notice);
  EXPECT_FALSE(state().operation_label);
}

TEST_F(UpdateEditorTest, AMissingCredentialStoreIsToldWhenTheEditorOpens) {
  // A scripted fault: the memory store plays a session in which no Secret
  // Service answers.
  m_loop.credential_store->set_unreachable(true);
  send(msg::NewProject{});
  ASSERT_TRUE(holds_message<msg::CredentialStoreChecked>(m_loop.step()));
  EXPECT_EQ(state().notice,
            "Connection passwords cannot be saved now: The system password store is not available. Start a Secret "
            "Service provider such as GNOME Keyring, KWallet or KeePassXC (install one if there is none) in a "
            "session with a D-Bus session bus: Memory credential store: scripted absence");
  EXPECT_TRUE(state().notice_is_error);
  EXPECT_TRUE(state().editing.editor);
  EXPECT_FALSE(state().operation_label);

  // The answer of an editor closed meanwhile is dropped.
  state().notice.reset();
  // The editor is opened and closed again before the answer comes. The answer is an error, which
  // would set a notice if an editor were still open, so the empty notice shows that it was
  // dropped.
  send(msg::NewProject{});
  send(msg::CloseEditor{});
  m_loop.dispatch(msg::CredentialStoreChecked{moor::Error(std::string("late"))});
  EXPECT_FALSE(state().notice);
}

TEST_F(UpdateEditorTest, ConversionErrorsShowEvenWhileBusyAndStartNothing) {
  send(msg::EditorChoice{ChooseSourceKind{moor::SourceKind::Ftp}});
  // A port has 16 bits and ends at 65535, so 70000 fails when the field texts are converted. That
  // failure is reported before the busy state matters, which is why the notice appears while the
  // other operation's label stays untouched.
  send(msg::EditorText{Field::Port, "70000"});
  state().operation_label = "Something else";
  send(msg::TestConnection{});
  EXPECT_EQ(state().notice, "Check the “Server port” field");
  EXPECT_TRUE(state().notice_is_error);
  EXPECT_TRUE(m_loop.pending.empty());
  EXPECT_EQ(state().operation_label, "Something else");

  send(msg::CloseEditor{});
  EXPECT_TRUE(state().editing.editor) << "closing is refused while an operation runs";
  // The label was set by hand and no worker will clear it. It has to go here, or the preview below
  // would be refused for being busy and not for the project's kind.
  state().operation_label.reset();
  send(msg::PreviewCrawl{});
  EXPECT_TRUE(m_loop.pending.empty()) << "no preview for an FTP project";
  EXPECT_FALSE(state().editing.preview_request.token);
}

TEST_F(UpdateEditorTest, CancelledPreviewFreesTheWindowAndItsLateResultIsDropped) {
  send(msg::EditorText{Field::StartUrl, "http://127.0.0.1:1/"});
  send(msg::PreviewCrawl{});
  ASSERT_TRUE(state().editing.preview_request.token);
  // The id is copied before the cancel, so that the late answer below carries the id of the
  // cancelled request and not some unknown one.
  const moor::Uuid id = *state().editing.preview_request.request_id;
  EXPECT_TRUE(state().operation_label);
  send(msg::CancelPreview{});
  EXPECT_FALSE(state().operation_label);
  // The answer is a success with an empty preview. If it were accepted, crawl_preview would hold a
  // value, so the check tells a dropped result from an accepted one.
  send(msg::PreviewFinished{id, moor::Result<moor::web::CrawlPreview>({})});
  EXPECT_FALSE(state().editing.editor->crawl_preview);
  EXPECT_FALSE(state().notice);
}

TEST_F(UpdateEditorTest, ServerEditsEndTheShownListingAndChoosingCopiesItsFolder) {
  send(msg::EditorChoice{ChooseSourceKind{moor::SourceKind::Ftp}});
  // Plays a folder read without a server: the slot and the label are filled as if a read were
  // running, then the answer arrives under the same id. With another id the listing would be
  // dropped, as the last step of the test shows.
  auto show_listing = [&] {
    const moor::Uuid id = moor::Uuid::random();
    state().editing.browse_request = RequestSlot{id, moor::CancelToken::create()};
    state().operation_label = "Reading remote folder";
    send(msg::RemoteFolderListed{id, moor::Result<RemoteListing>(
                                         RemoteListing{"/srv/www", {"a"}, std::nullopt, moor::Uuid::random()})});
  };
  show_listing();
  ASSERT_TRUE(state().editing.remote_listing);
  EXPECT_TRUE(state().editing.editor->browse_session);
  EXPECT_FALSE(state().operation_label);
  // The listing and the browse session belong to the server as it was entered before. Changing the
  // port makes them stale, so both must go in the same step.
  send(msg::EditorText{Field::Port, "2121"});
  EXPECT_FALSE(state().editing.remote_listing);
  EXPECT_FALSE(state().editing.editor->browse_session);

  // A key or certificate file chosen in the file dialog is such an edit too.
  show_listing();
  send(msg::FileDialogClosed{FileDialogRequest::editor_file(Field::FtpCaCertificate),
                             std::string("/home/ann/ca.pem")});
  EXPECT_FALSE(state().editing.remote_listing);
  EXPECT_FALSE(state().editing.editor->browse_session);
  EXPECT_EQ(state().editing.editor->field_texts.get(Field::FtpCaCertificate), "/home/ann/ca.pem");

  show_listing();
  // Choosing takes the folder the listing was read from, here "/srv/www", and not its entry "a".
  // The listing closes with the choice.
  send(msg::ChooseRemoteFolder{});
  EXPECT_FALSE(state().editing.remote_listing);
  EXPECT_EQ(state().editing.editor->field_texts.get(Field::Root), "/srv/www");

  // A listing nobody waits for any more is dropped.
  send(msg::RemoteFolderListed{moor::Uuid::random(), moor::Result<RemoteListing>(RemoteListing{})});
  EXPECT_FALSE(state().editing.remote_listing);
}

// The operation line's "Cancel" stops a host-key read and a folder read:
// the window is free at once and the late result changes nothing. The
// servers are closed ports on loopback; their answers wait in the queue
// until the test takes them, after the cancel.
TEST_F(UpdateEditorTest, OperationLineCancelsAHostKeyReadAndAFolderRead) {
  // One row for each cancellable read. The slot is a function returning a reference, so it is
  // asked again after the cancel and shows the state of that moment.
  struct Case {
    const char* name;
    std::function<void()> start;
    std::function<bool(const Message&)> is_cancel;
    std::function<const RequestSlot&()> slot;
  };
  // One port serves both cases. The reads therefore end with a connection error, and an accepted
  // late result would show up as a notice.
  const std::uint16_t closed_port = moor::testing::unused_loopback_port();
  auto fill_server = [&] {
    send(msg::EditorText{Field::Host, "127.0.0.1"});
    send(msg::EditorText{Field::Port, std::to_string(closed_port)});
    send(msg::EditorText{Field::Username, "ann"});
  };
  const std::vector<Case> cases = {
      {"host key",
       [&] {
         send(msg::EditorChoice{ChooseSourceKind{moor::SourceKind::Sftp}});
         fill_server();
         send(msg::FetchFingerprint{SshTarget::Site});
       },
       [](const Message& m) { return holds_message<msg::CancelFingerprintFetch>(m); },
       [&]() -> const RequestSlot& { return state().editing.fingerprint_request; }},
      {"remote folder",
       [&] {
         send(msg::EditorChoice{ChooseSourceKind{moor::SourceKind::Ftp}});
         send(msg::EditorToggle{Toggle::FtpAllowInsecure, true});
         fill_server();
         send(msg::BrowseRemoteFolder{std::nullopt});
       },
       [](const Message& m) { return holds_message<msg::CancelFolderBrowse>(m); },
       [&]() -> const RequestSlot& { return state().editing.browse_request; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    c.start();
    // A start refused by the field checks leaves no operation and explains itself in the notice,
    // so the notice is printed when this fails.
    ASSERT_TRUE(m_loop.pending.has<command::RunOperation>()) << state().notice.value_or("");
    // The cancel empties the slot, so the token is kept here to check afterwards that the worker's
    // own token was signalled.
    const moor::CancelTokenPtr token = c.slot().token;
    ASSERT_TRUE(token);
    // The worker is started before the cancel. Otherwise there would be no real late answer to
    // take from the queue below.
    m_loop.start_pending();

    const Element workspace = view_workspace(state());
    const Element* cancel = workspace.find("operation-cancel");
    ASSERT_TRUE(cancel && cancel->on_press);
    EXPECT_EQ(cancel->content, "Cancel");
    EXPECT_TRUE(c.is_cancel(*cancel->on_press));
    // The message sent is the one the button carries, not one made by the test. This ties the
    // drawn button to the update code that handles it.
    send(*cancel->on_press);
    EXPECT_TRUE(token->is_cancelled());
    EXPECT_FALSE(state().operation_label) << "the window is free at once";
    EXPECT_FALSE(c.slot().token);
    EXPECT_FALSE(view_workspace(state()).find("operation-cancel"));

    send(m_loop.next_message());  // the late result
    EXPECT_FALSE(state().notice) << "a late result shows nothing";
    EXPECT_FALSE(state().editing.remote_listing);
    // The key would be written into the project by an accepted host-key answer, so it must still
    // be empty after the late one.
    EXPECT_TRUE(state().editing.editor->project.source.host_key.empty());
    EXPECT_TRUE(may_act(state()));
  }

  // A crawl preview has its cancel beside its block, not on the line.
  state().editing.preview_request = RequestSlot{moor::Uuid::random(), moor::CancelToken::create()};
  state().operation_label = "Checking pages and assets";
  EXPECT_FALSE(view_workspace(state()).find("operation-cancel"));
}

TEST_F(UpdateEditorTest, FingerprintOfANewServerMustBeConfirmedAgain) {
  send(msg::EditorChoice{ChooseSourceKind{moor::SourceKind::Sftp}});
  // A host of two blanks counts as missing. The fetch ends with a notice and starts no operation.
  send(msg::EditorText{Field::Host, "  "});
  send(msg::FetchFingerprint{SshTarget::Site});
  EXPECT_EQ(state().notice, "Enter the SSH server");
  EXPECT_TRUE(m_loop.pending.empty());

  const moor::Uuid id = moor::Uuid::random();
  // The slot is filled by hand so that the answer below matches a waiting request without an SSH
  // server.
  state().editing.fingerprint_request = RequestSlot{id, moor::CancelToken::create()};
  send(msg::FingerprintFetched{id, SshTarget::Site, moor::Result<std::string>("SHA256:abc")});
  EXPECT_EQ(state().editing.editor->project.source.host_key, "SHA256:abc");
  // Storing the key and trusting it are separate: the fetched fingerprint goes into the project,
  // but the trust flag stays false until the user confirms it.
  EXPECT_FALSE(state().editing.editor->source_host_key_trusted);
}

}  // namespace
}  // namespace quillmoor
