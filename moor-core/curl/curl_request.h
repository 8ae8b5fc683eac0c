#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "moor-core/base/secret_buffer.h"
#include "moor-core/crypto/certificate_list.h"

namespace moor::curl {

// What one HTTP exchange asks of libcurl. Every exchange is a GET (or a
// HEAD), never follows a redirect (a 3xx reaches the caller), verifies the
// server's certificate and host name, asks for no compression and decodes
// none (bodies arrive as the server sent them), keeps no cookies and offers
// HTTP/2 in the TLS handshake.
struct CurlRequest {
  std::string url;
  // The schemes the URL may have, as libcurl lists them ("https", "http,https").
  std::string protocols = "https";
  bool head = false;
  std::string user_agent;                            // empty: no User-Agent header
  std::chrono::milliseconds connect_timeout{10000};  // TCP and TLS
  // A PEM file of trusted CAs instead of the system's store.
  std::optional<std::filesystem::path> ca_file;
  // Certificates trusted besides the system's store (or ca_file).
  std::shared_ptr<const crypto::CertificateList> extra_certificates;
  // The proxy to use ("" for none) and the hosts that go direct; absent:
  // libcurl reads the proxy variables of the environment itself.
  struct Proxy {
    std::string proxy;
    std::string no_proxy;
  };
  std::optional<Proxy> proxy;
  // The path is sent as written (no "." or ".." folding).
  bool path_as_is = false;
  // Signed with AWS Signature Version 4 by libcurl ("aws:amz:<region>:<service>").
  struct SigV4 {
    std::string provider;
    std::string access_key_id;
    SecretBuffer secret_access_key;
  };
  std::optional<SigV4> sigv4;
  // Header lines as sent: "Name: value", or "Name;" for an empty value. They
  // may hold credentials: every copy, libcurl's included, is wiped.
  std::vector<SecretBuffer> header_lines;
};

}  // namespace moor::curl
