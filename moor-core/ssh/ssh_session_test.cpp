// SSH sign-in against a real OpenSSH server on 127.0.0.1 (testing/sshd_peer.h);
// the refusing and silent servers are small sockets of the test's own.
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "moor-core/base/clock.h"
#include "moor-core/base/ui_language.h"
#include "moor-core/cancel/cancel_token.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/ssh/ssh_error.h"
#include "moor-core/ssh/ssh_sign_in.h"
#include "moor-core/testing/env_scope.h"
#include "moor-core/testing/loopback_tcp.h"
#include "moor-core/testing/run_process.h"
#include "moor-core/testing/sshd_peer.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::ssh {
namespace {

using namespace std::chrono_literals;

// The password tests sign in as the throwaway password account.
class SshSignInTest : public testing::SshdSuite<> {
 protected:
  // One server serves the whole suite, so its log and accepted keys carry over from test to test.
  static void SetUpTestSuite() { testing::start_suite_sshd(testing::SshdOptions{.password_user = true}); }

  // Uses the server's real fingerprint, so a test built on it gets past the host key check and
  // fails, if at all, on the key file or the sign-in.
  static SshSignIn key_sign_in(const std::filesystem::path& key) {
    return SshSignIn{"127.0.0.1", sshd().port(), sshd().user(), sshd().host_key_fingerprint(),
                     SshAuth{SshAuthMethod::Key, key.string()}};
  }

  // The expected texts are the English ones, so the language is fixed for each test.
  UiLanguageScope m_english{kUiEnglish};
};

// Gives a success a text of its own, so a sign-in that should have failed shows up as a plain
// string mismatch.
std::string error_text(const Result<SshSession>& result) {
  return result ? std::string("(signed in)") : result.error().text();
}

// Compares with the fingerprint the peer reports for itself, then checks the shape: 7 characters
// of prefix and 43 of unpadded base64.
TEST_F(SshSignInTest, FingerprintMatchesSshKeygenAndHasFiftyCharacters) {
  const std::string fingerprint = MUST(fetch_ssh_fingerprint("127.0.0.1", sshd().port()));
  EXPECT_EQ(fingerprint, sshd().host_key_fingerprint());
  EXPECT_EQ(fingerprint.size(), 50u);
  EXPECT_EQ(fingerprint.rfind("SHA256:", 0), 0u);
}

// Runs the key and password methods against the real server, each with a good secret and a bad
// one. The key without a passphrase goes first with a null secret, which sign_in_with_key turns
// into a null passphrase.
TEST_F(SshSignInTest, SignsInWithKeyAndPassword) {
  auto by_key = open_ssh_session(key_sign_in(sshd().client_key_path()), nullptr);
  ASSERT_TRUE(by_key) << by_key.error().report() << sshd().log();
  EXPECT_NE(libssh2_userauth_authenticated(by_key->raw()), 0);

  const std::filesystem::path locked = sshd().make_client_key("locked_key", true, "key phrase");
  SecretBuffer phrase("key phrase");
  EXPECT_TRUE(open_ssh_session(key_sign_in(locked), &phrase));
  // The wrong passphrase makes the key unusable, and the failure comes back under the key step's
  // own text, not the general authentication one.
  SecretBuffer wrong_phrase("not it");
  EXPECT_EQ(error_text(open_ssh_session(key_sign_in(locked), &wrong_phrase)),
            "Could not sign in with the SSH key. Check the key and passphrase");

  SshSignIn by_password{"127.0.0.1", sshd().port(), testing::SshdPeer::password_user(), sshd().host_key_fingerprint(),
                        SshAuth{SshAuthMethod::Password, ""}};
  SecretBuffer password(testing::SshdPeer::password());
  auto signed_in = open_ssh_session(by_password, &password);
  EXPECT_TRUE(signed_in) << signed_in.error().report() << sshd().log();
  SecretBuffer wrong("wrong");
  auto refused = open_ssh_session(by_password, &wrong);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "SSH authentication failed");
  // The outer text is only context; the libssh2 failure must still be found in the chain, and a
  // refused password must not count as worth a retry.
  EXPECT_TRUE(refused.error().chain_has(ErrorKind::Ssh));
  EXPECT_FALSE(is_retryable(refused.error()));
}

TEST_F(SshSignInTest, ChangedHostKeyIsBlockedBeforeAnyCredential) {
  SshSignIn sign_in{"127.0.0.1", sshd().port(), testing::SshdPeer::password_user(), sshd().host_key_fingerprint(),
                    SshAuth{SshAuthMethod::Password, ""}};
  // Changes only the last character, to one that surely differs: 'A' becomes 'B', anything else
  // becomes 'A'. Prefix and length stay right, so only the comparison in open_ssh_session can
  // refuse it.
  sign_in.host_key.back() = sign_in.host_key.back() == 'A' ? 'B' : 'A';
  SecretBuffer password(testing::SshdPeer::password());
  // The server's log is shared by the suite (an earlier test failed a password
  // on purpose), so only what this attempt added counts.
  const std::size_t log_before = sshd().log().size();
  EXPECT_EQ(error_text(open_ssh_session(sign_in, &password)), "SSH host key changed. Connection blocked.");
  // The server never heard of the account: no sign-in attempt reached it.
  EXPECT_EQ(sshd().log().find("Failed password", log_before), std::string::npos);
}

TEST_F(SshSignInTest, RefusesBadSettingsBeforeAnyTraffic) {
  // Nothing listens on this port: a check that let the settings through
  // would fail with the connect text instead.
  const std::uint16_t closed = testing::unused_loopback_port();
  testing::TempDir dir("moor-ssh-");
  struct Case {
    const char* name;
    SshSignIn sign_in;
    const char* text;
  };
  // Passes every check made before the connection. Its made-up fingerprint is enough, because
  // check_account asks only that it is not empty.
  const SshSignIn good{"127.0.0.1", closed, "user", "SHA256:x", SshAuth{SshAuthMethod::Password, ""}};
  // Changes a copy of `good`, so each row differs from it by one fault and no row affects the
  // next.
  auto with = [&](auto change) {
    SshSignIn s = good;
    change(s);
    return s;
  };
  // The rows follow the order of the checks' limits: 254 bytes is one over the host limit and 201
  // one over the user name limit. The host rows are refused inside connect_ssh, the others before
  // it is called. The last row is the control: unchanged settings must get as far as the connect,
  // which proves that the earlier texts come from the checks.
  const Case cases[] = {
      {"host of spaces", with([](SshSignIn& s) { s.host = "   "; }), "Invalid SSH hostname"},
      {"host of 254 bytes", with([](SshSignIn& s) { s.host = std::string(254, 'a'); }), "Invalid SSH hostname"},
      {"host with slash", with([](SshSignIn& s) { s.host = "example.org/x"; }), "Invalid SSH hostname"},
      {"port 0", with([](SshSignIn& s) { s.port = 0; }), "Invalid SSH port or username"},
      {"empty user", with([](SshSignIn& s) { s.username.clear(); }), "Invalid SSH port or username"},
      {"201-byte user", with([](SshSignIn& s) { s.username = std::string(201, 'u'); }),
       "Invalid SSH port or username"},
      {"user with CR", with([](SshSignIn& s) { s.username = "us\rer"; }), "Invalid SSH port or username"},
      {"no fingerprint", with([](SshSignIn& s) { s.host_key.clear(); }), "Confirm the SSH server fingerprint"},
      {"unknown method", with([](SshSignIn& s) { s.auth.method = StoredKind<SshAuthMethod>::parse("Password"); }),
       "Unknown SSH authentication method"},
      {"relative key", with([](SshSignIn& s) {
         // The path is relative, and it is refused before stat is called, so the working directory
         // of the test does not matter.
         s.auth = {SshAuthMethod::Key, "id_ed25519"};
       }),
       "Choose an SSH private key file or enter its absolute path"},
      {"key is a folder", with([&](SshSignIn& s) {
         // The folder exists and its path is absolute, so only the directory test can refuse it.
         s.auth = {SshAuthMethod::Key, dir.path().string()};
       }),
       "Choose an SSH private key file or enter its absolute path"},
      {"nothing listens", good, "Could not connect to the SSH server"},
  };
  // The secret is null throughout, since no row gets as far as using one.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(error_text(open_ssh_session(c.sign_in, nullptr)), c.text);
  }
}

// Checks the limits of read_key_file through the whole sign-in. These paths are absolute and name
// existing files, so validate_ssh_auth lets them through and the server is reached before the file
// is read.
TEST_F(SshSignInTest, KeyFileLimits) {
  testing::TempDir dir("moor-ssh-key-");
  struct Case {
    const char* name;
    std::string content;
    const char* text;
  };
  // The limit is inclusive: a file of exactly kMaxPrivateKeyBytes is handed to libssh2, which
  // cannot parse it and so gives the sign-in text, while one more byte is refused on size. The
  // last row passes its length because the content holds a NUL, which would otherwise end the
  // string after two bytes.
  const Case cases[] = {
      {"empty", "", "Choose a regular file within the size limit"},
      {"one byte over 1 MiB", std::string(kMaxPrivateKeyBytes + 1, 'k'),
       "Choose a regular file within the size limit"},
      {"exactly 1 MiB is tried", std::string(kMaxPrivateKeyBytes, 'k'),
       "Could not sign in with the SSH key. Check the key and passphrase"},
      {"not UTF-8", std::string("\xff\xfe\x00k", 4), "Could not read the SSH private key file"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::filesystem::path key = dir.path() / "key";
    testing::write_file(key, c.content);
    EXPECT_EQ(error_text(open_ssh_session(key_sign_in(key), nullptr)), c.text);
  }
}

// Takes one agent through four states with the same settings: no keys, only refused keys, an
// accepted key added, and a socket path that leads nowhere.
TEST_F(SshSignInTest, AgentTriesEveryKeyInTurn) {
  testing::SshAgentPeer agent;
  ASSERT_TRUE(agent.started());
  testing::EnvScope env("SSH_AUTH_SOCK", agent.socket_path());
  SshSignIn sign_in{"127.0.0.1", sshd().port(), sshd().user(), sshd().host_key_fingerprint(),
                    SshAuth{SshAuthMethod::Agent, ""}};

  // The agent answers but lists nothing, which has to be told apart from an agent that cannot be
  // reached.
  EXPECT_EQ(error_text(open_ssh_session(sign_in, nullptr)),
            "The SSH agent has no keys. Load the matching key with ssh-add");

  ASSERT_TRUE(agent.add(sshd().make_client_key("stranger_1", false)));
  ASSERT_TRUE(agent.add(sshd().make_client_key("stranger_2", false)));
  auto refused = open_ssh_session(sign_in, nullptr);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().text(), "Could not sign in using the SSH agent");
  // The server's refusal of the last key tried must be kept as the cause under the general text.
  ASSERT_NE(refused.error().cause(), nullptr);

  // The two refused keys are still loaded, so a refused key listed first must not end the loop.
  ASSERT_TRUE(agent.add(sshd().make_client_key("agent_key", true)));
  auto signed_in = open_ssh_session(sign_in, nullptr);
  EXPECT_TRUE(signed_in) << signed_in.error().report();

  // The agent is still running; only the path changes, so the connect step fails before any key is
  // listed.
  testing::EnvScope gone("SSH_AUTH_SOCK", "/nonexistent/agent.sock");
  EXPECT_EQ(
      error_text(open_ssh_session(sign_in, nullptr)),
      "Дорби cannot connect to the SSH agent. Check that the agent is available in the app's launch environment");
}

// A session that broke or stalled is worth a new session; a refusal is not.
TEST(SshConnectTest, ARefusedConnectionSaysItsCauseOnceAndIsRetried) {
  UiLanguageScope english(kUiEnglish);
  // With no listener the kernel refuses the connection at once, so the test does not wait for a
  // time limit.
  const std::uint16_t closed = testing::unused_loopback_port();
  auto refused = connect_ssh("127.0.0.1", closed);
  ASSERT_FALSE(refused);
  // The two forms show the same chain, on one line and as a block, and the cause must appear once
  // in each. 111 is ECONNREFUSED on Linux.
  EXPECT_EQ(refused.error().chain_text(), "Could not connect to the SSH server: Connection refused (os error 111)");
  EXPECT_EQ(refused.error().report(),
            "Could not connect to the SSH server\n\nCaused by:\n    Connection refused (os error 111)");
  EXPECT_TRUE(is_retryable(refused.error()));
}

TEST(SshErrorTest, ClassifiesSessionCodesWhenMade) {
  struct Case {
    const char* name;
    int code;
    bool retryable;
  };
  // Socket, time-out and closed-channel codes mean the session is lost, so a new one may work;
  // authentication, protocol and host key codes would fail the same way again.
  const Case cases[] = {
      {"socket send", LIBSSH2_ERROR_SOCKET_SEND, true},
      {"timeout", LIBSSH2_ERROR_TIMEOUT, true},
      {"disconnect", LIBSSH2_ERROR_SOCKET_DISCONNECT, true},
      {"channel closed", LIBSSH2_ERROR_CHANNEL_CLOSED, true},
      {"eof sent", LIBSSH2_ERROR_CHANNEL_EOF_SENT, true},
      {"socket timeout", LIBSSH2_ERROR_SOCKET_TIMEOUT, true},
      {"socket recv", LIBSSH2_ERROR_SOCKET_RECV, true},
      {"auth failed", LIBSSH2_ERROR_AUTHENTICATION_FAILED, false},
      {"sftp protocol", LIBSSH2_ERROR_SFTP_PROTOCOL, false},
      {"host key", LIBSSH2_ERROR_HOSTKEY_SIGN, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // With no session to ask for a message the text falls back to the bare number, which lets the
    // expected text be built from the code.
    const Error error = ssh_error(nullptr, c.code);
    EXPECT_EQ(error.kind(), ErrorKind::Ssh);
    EXPECT_EQ(error.code_of(CodeLibrary::Libssh2), c.code);
    EXPECT_EQ(error.text(), "libssh2 error " + std::to_string(c.code));
    // Asked of a wrapped error, because callers add context and the classification has to survive
    // that.
    EXPECT_EQ(is_retryable(error.context("Reading a")), c.retryable);
    // Only the session's own time-out counts as the caller's limit passing.
    EXPECT_EQ(is_ssh_session_timeout(error.context("Reading a")), c.code == LIBSSH2_ERROR_TIMEOUT);
  }
  // The same number from another library is not a session time-out.
  EXPECT_FALSE(
      is_ssh_session_timeout(Error(ErrorKind::Curl, "x").set_library_code(CodeLibrary::Curl, LIBSSH2_ERROR_TIMEOUT)));
}

// A server that sends one line and hangs up, as sshd does past MaxStartups.
TEST(SshHandshakeTest, TemporaryRefusalIsToldApart) {
  UiLanguageScope english(kUiEnglish);
  testing::LoopbackListener listener = testing::listen_loopback();
  // Answers a single connection and hangs up, so the client sees both the line and the end of the
  // stream.
  std::thread server([&] {
    testing::Fd conn(::accept(listener.fd.get(), nullptr, nullptr));
    const std::string line = "Not allowed at this time\r\n";
    (void)::send(conn.get(), line.data(), line.size(), MSG_NOSIGNAL);
  });
  auto result = connect_ssh("127.0.0.1", listener.port);
  // Joined before the first ASSERT, which returns from the test on failure; destroying a thread
  // that is still joinable would end the process.
  server.join();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(),
            "Could not establish the SSH session before sign-in. Check the address, port, and SSH server log");
  ASSERT_NE(result.error().cause(), nullptr);
  // The specific reason is the cause and the general connect_ssh text stays outermost.
  EXPECT_EQ(result.error().cause()->text(),
            "The SSH server temporarily refused the connection (Not allowed at this time)");
}

// A clock that moves a second on every reading, so a silent server runs the
// handshake out of time at once.
class SteppingClock final : public MonotonicClock {
 public:
  // The first reading is 1 s, which puts the handshake deadline at 11 s. Readings in the loop go
  // on from 2 s, so the tenth reaches 11 s at the latest, after a few 10 ms sleeps instead of ten
  // seconds.
  MonotonicInstant now() const override { return m_now += 1s; }

 private:
  mutable MonotonicInstant m_now{};
};

TEST(SshHandshakeTest, SilentServerTimesOutAsRetryable) {
  UiLanguageScope english(kUiEnglish);
  // The other end stays open and sends nothing, so the handshake keeps getting EAGAIN rather than
  // a disconnect.
  testing::LoopbackPair pair = testing::connect_loopback_pair();
  ensure_libssh2_initialized();
  LIBSSH2_SESSION* session = libssh2_session_init_ex(nullptr, nullptr, nullptr, nullptr);
  SteppingClock clock;
  // The lambda limits the stepping clock to the handshake call.
  Result<void> result = [&] {
    MonotonicClockScope scope(clock);
    return ssh_handshake(session, pair.client.get());
  }();
  // Freed before the ASSERT, so a failing check does not leak the session.
  libssh2_session_free(session);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().text(), "The server did not complete the SSH handshake within 10 seconds");
  EXPECT_EQ(result.error().kind(), ErrorKind::TimedOut);
  EXPECT_TRUE(is_retryable(result.error()));
}

TEST(SshHandshakeTest, StopEndsAWaitingConnect) {
  testing::LoopbackListener listener = testing::listen_loopback();  // accepted by the kernel, never answered
  // Made current for this thread, where connect_ssh looks for it; the stopper thread cancels
  // through its own copy of the pointer.
  CancelTokenPtr token = CancelToken::create();
  CancelScope scope(token);
  std::thread stopper([token] {
    // Long enough for the loopback connect to finish, so the cancel normally arrives while the
    // handshake is waiting.
    std::this_thread::sleep_for(100ms);
    token->request_cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  auto result = connect_ssh("127.0.0.1", listener.port);
  stopper.join();
  ASSERT_FALSE(result);
  EXPECT_TRUE(is_cancelled_error(result.error())) << result.error().report();
  // Well under the 10 s handshake limit, so running out of time cannot pass for a prompt stop.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 2s);
}

}  // namespace
}  // namespace moor::ssh
