// The TLS failures of an FTP connection as the retry rule sees them: a
// session that worked and then reads bytes that are no TLS record (the
// server's process died and something else answers on the socket) is a
// broken connection, retried like a reset.
#include "moor-core/ftp/ftp_stream.h"

#include <openssl/err.h>
#include <openssl/ssl.h>
#include <sys/socket.h>

#include <gtest/gtest.h>

#include <array>
#include <thread>

#include "moor-core/ftp/ftp_tls.h"
#include "moor-core/retry/retry_policy.h"
#include "moor-core/testing/ftp_peer.h"
#include "moor-core/testing/loopback_tcp.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::ftp {
namespace {

using moor::testing::TempDir;

TEST(FtpStreamTest, GarbageAfterTheHandshakeIsARetryableConnectionFailure) {
  TempDir dir("moor-ftp-stream-");
  ASSERT_TRUE(moor::testing::make_test_tls_files(dir.path()));
  auto context = ftp_tls_context((dir / "ca.pem").string());
  ASSERT_TRUE(context) << context.error().report();
  auto pair = moor::testing::connect_loopback_pair();

  // The server side: a real TLS handshake, then plain bytes on the socket.
  std::thread server([&, fd = pair.server.get()] {
    SSL_CTX* ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(ctx, (dir / "server.pem").c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(ctx, (dir / "server.key").c_str(), SSL_FILETYPE_PEM);
    SSL* ssl = SSL_new(ctx);
    SSL_set_fd(ssl, fd);
    if (SSL_accept(ssl) == 1) {
      constexpr std::string_view kPlain = "421 Service not available, closing control connection.\r\n";
      (void)::send(fd, kPlain.data(), kPlain.size(), MSG_NOSIGNAL);
    }
    SSL_free(ssl);
    SSL_CTX_free(ctx);
  });

  FtpStream stream{SocketFd(pair.client.release())};
  auto started = stream.start_tls(**context, "127.0.0.1", nullptr);
  std::array<std::byte, 256> buffer{};
  Result<std::size_t> read = started ? stream.read(buffer) : Result<std::size_t>(started.error());
  server.join();
  ASSERT_TRUE(started) << started.error().report();
  ASSERT_FALSE(read);
  EXPECT_EQ(read.error().kind(), ErrorKind::ConnectionAborted) << read.error().report();
  EXPECT_EQ(read.error().text(), "TLS read: the TLS connection broke");
  ASSERT_NE(read.error().cause(), nullptr);
  EXPECT_EQ(read.error().cause()->kind(), ErrorKind::Tls);
  EXPECT_TRUE(is_retryable(read.error()));
}

}  // namespace
}  // namespace moor::ftp
