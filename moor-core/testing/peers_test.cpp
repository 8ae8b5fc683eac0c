#include <gtest/gtest.h>

#include "moor-core/testing/run_process.h"
#include "moor-core/testing/sshd_peer.h"

namespace moor::testing {
namespace {

TEST(SshdPeerTest, AcceptsTheClientKeyAndShowsItsHostKey) {
  SshdPeer sshd;
  ASSERT_TRUE(sshd.started());
  EXPECT_EQ(sshd.host_key_fingerprint().rfind("SHA256:", 0), 0u);
  ProcessOutput out =
      run_process({"/usr/bin/ssh", "-p", std::to_string(sshd.port()), "-i", sshd.client_key_path().string(), "-o",
                   "StrictHostKeyChecking=no", "-o", "UserKnownHostsFile=/dev/null", "-o", "BatchMode=yes",
                   sshd.user() + "@127.0.0.1", "echo", "hello"});
  EXPECT_EQ(out.exit_status, 0) << out.err << sshd.log();
  EXPECT_EQ(out.out, "hello\n");
}

}  // namespace
}  // namespace moor::testing
