/*
 * Checks the kubectl calls for argument order, parsing, error labels, start failure, timeout,
 * cancellation and the size limit. Except for the start failure, each test has the fixture write
 * an executable script and passes the resulting settings to kubectl_get_raw or kubectl_fetch. Two
 * scripts report back through files in the same temporary folder, one with its arguments and one
 * with its process id. The elapsed-time checks use wide bounds, so they show that a call ended
 * early without depending on exact delays.
 */
#include "moor-core/kubernetes/kubectl.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "moor-core/cancel/cancel_token.h"
#include "moor-core/testing/temp_dir.h"

// These tests run kubectl's place with small shell scripts: the faults they
// need (a hang, a huge reply, a crash, an exit after output) cannot be had
// from the real tool on demand. The real kubectl is driven in
// kubernetes_backup_test.cpp.
namespace moor::kubernetes {
namespace {

using namespace std::chrono_literals;

class KubectlTest : public ::testing::Test {
 protected:
  // A kubectl stand-in running `body` under /bin/sh; its arguments are "$@".
  KubernetesSettings script(const std::string& body) {
    // The counter gives each script its own name, so a test that asks for several does not
    // overwrite an earlier one.
    const auto path = m_dir / ("kubectl-" + std::to_string(++m_count));
    moor::testing::write_file(path, "#!/bin/sh\n" + body + "\n");
    // Without execute permission the script could not be spawned, and the tests would see the
    // start error instead of the fault they set up.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
    // The spaces around "prod" are deliberate: they show that the context reaches the program
    // untrimmed and as one argument.
    return KubernetesSettings{.kubeconfig = "/k/config", .context = " prod ", .kubectl = path.string()};
  }
  std::filesystem::path file(std::string_view name) const { return m_dir / name; }

  moor::testing::TempDir m_dir;
  int m_count = 0;
};

TEST_F(KubectlTest, ArgumentsComeInTheirOrderAndTheReplyParsesIntoTheAskedForm) {
  const auto args = file("args");
  // One line is appended per argument, so an argument split in two would show as an extra line in
  // the final comparison.
  const KubernetesSettings settings = script(
      "for a in \"$@\"; do printf '%s\\n' \"$a\" >> " + args.string() +
      "; done\nprintf '{\"resources\":[{\"name\":\"pods\",\"kind\":\"Pod\",\"namespaced\":true,\"verbs\":[]}]}'");
  // The space and the "&" would break this path apart in a shell; here it must arrive whole.
  const ResourceList list = MUST(kubectl_get_raw<ResourceList>(settings, "/api/v1?limit=1&continue=a b"));
  ASSERT_EQ(list.resources.size(), 1U);
  EXPECT_EQ(list.resources[0].name, "pods");
  EXPECT_TRUE(list.resources[0].verbs.empty());
  EXPECT_EQ(
      moor::testing::read_file(args),
      "--kubeconfig=/k/config\n--context= prod \n--request-timeout=30s\nget\n--raw\n/api/v1?limit=1&continue=a b\n");
}

TEST_F(KubectlTest, FailuresNameTheLabelWithoutTheQuery) {
  struct Case {
    const char* name;
    std::string body;
    std::string expected;
  };
  // The first two cases print JSON but fail on the exit status, which is tested before parsing.
  // The last three exit with 0 and fail in the parser.
  const Case cases[] = {
      {"exit 1 after JSON", "printf '{}'; exit 1", "Kubernetes API request failed: /api/v1/secrets"},
      {"death by signal", "printf '{}'; kill -9 $$", "Kubernetes API request failed: /api/v1/secrets"},
      {"not JSON", "printf 'Unauthorized'", "Invalid Kubernetes API response: /api/v1/secrets"},
      {"JSON of another form", "printf '{\"items\":[]}'", "Invalid Kubernetes API response: /api/v1/secrets"},
      {"a second document", "printf '{\"resources\":[]} {}'", "Invalid Kubernetes API response: /api/v1/secrets"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The query carries a token, so the exact comparison below also proves that it stays out of
    // the message.
    auto reply = kubectl_get_raw<ResourceList>(script(c.body), "/api/v1/secrets?limit=250&continue=secret-token");
    ASSERT_FALSE(reply);
    EXPECT_EQ(reply.error().text(), c.expected);
  }
}

TEST_F(KubectlTest, AProgramThatCannotStartIsTheBilingualStartText) {
  KubernetesSettings settings{.kubeconfig = "/k", .context = "c", .kubectl = file("missing").string()};
  auto reply = kubectl_get_raw<json::Value>(settings, "/api/v1");
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(), "Не удалось запустить kubectl / Could not start kubectl");
  ASSERT_NE(reply.error().cause(), nullptr);
  EXPECT_EQ(reply.error().cause()->kind(), ErrorKind::NotFound);
}

TEST_F(KubectlTest, AHangingKubectlIsKilledWhenTheBudgetIsSpent) {
  const auto pid_file = file("pid");
  // exec puts sleep in the shell's place under the same process id, so the id written to the file
  // is that of the process left hanging.
  const KubernetesSettings settings = script("echo $$ > " + pid_file.string() + "; exec sleep 60");
  const auto started = std::chrono::steady_clock::now();
  auto reply = kubectl_get_raw<json::Value>(settings, "/api/v1/secrets?limit=250&continue=x",
                                            KubectlTiming{.budget = 300ms, .poll = 30ms});
  // 5 s lies well above the 300 ms budget and well below the 60 s sleep, so a slow machine passes
  // but waiting for the script fails.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().text(), "Kubernetes API timeout: /api/v1/secrets");
  const pid_t pid = std::stoi(moor::testing::read_file(pid_file));
  // Signal 0 only asks whether the process exists. A killed child that nobody had reaped would
  // still count as existing, so a failure here shows both steps.
  EXPECT_NE(::kill(pid, 0), 0);  // killed and reaped
}

TEST_F(KubectlTest, AStopWhileKubectlRunsKillsItAtOnce) {
  const KubernetesSettings settings = script("exec sleep 60");
  const CancelTokenPtr token = CancelToken::create();
  // kubectl_get_raw takes no token argument and tests the calling thread's own, so the scope must
  // be in place before the call.
  CancelScope scope(token);
  std::thread stopper([token] {
    std::this_thread::sleep_for(100ms);
    token->request_cancel();
  });
  const auto started = std::chrono::steady_clock::now();
  auto reply = kubectl_get_raw<json::Value>(settings, "/api/v1");
  // Joined before the assertions, because a failed ASSERT returns at once and destroying a
  // joinable thread ends the program.
  stopper.join();
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().kind(), ErrorKind::Cancelled);
}

TEST_F(KubectlTest, RepliesUpTo128MiBAreTakenAndOneByteMoreIsRefusedBeforeTheExitStatus) {
  // A JSON text of exactly 134217728 bytes: a quoted run of "a".
  const std::string exact = "printf '\"'; head -c 134217726 /dev/zero | tr '\\0' a; printf '\"'";
  // The two quotes and 134217726 letters make 134217728 bytes, the limit itself, which must still
  // pass.
  const SecretBuffer reply = MUST(kubectl_fetch(script(exact), "/api/v1/configmaps?limit=250"));
  EXPECT_EQ(reply.size(), kMaxReplyBytes);
  // The extra "x" makes 134217729 bytes and the script also exits with 1, so two errors are
  // possible and the text shows which comes first.
  auto over = kubectl_fetch(script(exact + "; printf x; exit 1"), "/api/v1/configmaps?limit=250");
  ASSERT_FALSE(over);
  EXPECT_EQ(over.error().text(), "Kubernetes response size limit exceeded: /api/v1/configmaps");
}

}  // namespace
}  // namespace moor::kubernetes
