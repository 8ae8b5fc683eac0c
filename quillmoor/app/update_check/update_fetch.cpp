/*
 * Downloads the update manifest over HTTPS and follows redirects itself, so that each target is
 * checked before it is requested. fetch_update_manifest runs get_once for each hop, and the hops
 * share one deadline, one list of visited addresses and one set of extra certificates. During a
 * hop libcurl calls on_header and on_body, which fill a Hop; the loop then uses it to choose
 * between another hop, no manifest, an error and the body.
 */
#include "quillmoor/app/update_check/update_fetch.h"

#include <curl/curl.h>
#include <openssl/err.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <fstream>
#include <memory>
#include <vector>

#include <fmt/format.h>

#include "moor-core/texts/update_texts.h"
#include "moor-core/curl/curl_error.h"
#include "moor-core/web/download/proxy_settings.h"
#include "quillmoor/app/update_check/update_manifest.h"

namespace quillmoor {
namespace {

using Clock = std::chrono::steady_clock;

struct X509Free {
  void operator()(X509* cert) const { X509_free(cert); }
};
using Certificates = std::vector<std::unique_ptr<X509, X509Free>>;

// A CA file larger than this is not a certificate list.
constexpr std::size_t kMaxCaFileBytes = 1 << 20;

moor::Result<Certificates> read_extra_certificates(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return moor::Error::from_errno(errno).context(fmt::format("could not read {}", file.string()));
  // The buffer has one byte more than the limit, so an oversized file shows itself: 1048576 bytes
  // pass, while a longer file fills all 1048577 and is refused without being read to its end.
  std::string pem(kMaxCaFileBytes + 1, '\0');
  in.read(pem.data(), static_cast<std::streamsize>(pem.size()));
  pem.resize(static_cast<std::size_t>(in.gcount()));
  if (pem.size() > kMaxCaFileBytes) return moor::Error(fmt::format("{} is too large for a CA file", file.string()));
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())), BIO_free);
  Certificates certificates;
  while (bio) {
    X509* cert = PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr);
    if (cert == nullptr) break;
    certificates.emplace_back(cert);
  }
  // Running out of PEM blocks leaves an error in OpenSSL's queue for this thread, where a later
  // TLS call could mistake it for its own.
  ERR_clear_error();
  if (certificates.empty()) return moor::Error(fmt::format("{} holds no PEM certificate", file.string()));
  return certificates;
}

// libcurl has loaded the system's store into the context; the extra
// certificates join it.
CURLcode add_certificates(CURL* /*easy*/, void* ssl_ctx, void* user) {
  auto* certificates = static_cast<const Certificates*>(user);
  X509_STORE* store = SSL_CTX_get_cert_store(static_cast<SSL_CTX*>(ssl_ctx));
  for (const auto& cert : *certificates) {
    // The store takes its own reference, so the list keeps its certificates and can serve the next
    // hop as well.
    if (X509_STORE_add_cert(store, cert.get()) != 1) {
      ERR_clear_error();
      // Any result but CURLE_OK makes libcurl give up the connection, so a request does not go on
      // with only part of the certificates.
      return CURLE_SSL_CACERT_BADFILE;
    }
  }
  return CURLE_OK;
}

// What one hop of the exchange received.
struct Hop {
  // Lets on_body ask for the status while the transfer runs. get_once clears it before returning,
  // because the handle is freed there.
  CURL* easy = nullptr;
  long status = 0;
  std::optional<std::string> location;
  std::string body;
  bool body_refused = false;  // the body was not wanted: a redirect or an error status
  bool too_large = false;
};

bool is_redirect(long status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  // libcurl passes one whole header line, not null-terminated and with its line end: "Location:
  // /v2\r\n" is stored as "/v2".
  const std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {
    hop->location.reset();  // a new response head (after an interim answer)
  } else if (line.size() > 9 && std::equal(line.begin(), line.begin() + 9, "location:", [](char a, char b) {
               return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
             })) {
    hop->location = std::string(trim(line.substr(9)));
  }
  return size * count;
}

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* hop = static_cast<Hop*>(user);
  long status = 0;
  curl_easy_getinfo(hop->easy, CURLINFO_RESPONSE_CODE, &status);
  // Returning 0 makes libcurl stop with CURLE_WRITE_ERROR; body_refused tells get_once that this
  // stop was intended. A redirect status without a Location does not count as a redirect, so its
  // body is collected.
  if ((is_redirect(status) && hop->location) || (status >= 400 && status <= 599)) {
    hop->body_refused = true;
    return 0;
  }
  const std::size_t length = size * count;
  // One byte past the limit is enough to tell a manifest that is too large from one of exactly the
  // limit. The subtraction cannot wrap, because the transfer is stopped as soon as that byte is
  // stored.
  const std::size_t room = kMaxUpdateManifestBytes + 1 - hop->body.size();
  hop->body.append(data, std::min(length, room));
  if (hop->body.size() > kMaxUpdateManifestBytes) {
    hop->too_large = true;
    return 0;
  }
  return length;
}

std::string_view reason_phrase(long status) {
  switch (status) {
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 408: return "Request Timeout";
    case 410: return "Gone";
    case 429: return "Too Many Requests";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    default: return "<unknown status code>";
  }
}

moor::Error status_error(long status, const moor::Url& url) {
  // A 404 reads "HTTP status client error (404 Not Found) for url (...)", and from 500 upwards the
  // word is "server".
  return moor::Error(moor::ErrorKind::Other, fmt::format("HTTP status {} error ({} {}) for url ({})",
                                                         status < 500 ? "client" : "server", status,
                                                         reason_phrase(status), url.href()));
}

struct EasyFree {
  void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};

// One GET of `url` within `deadline`, following no redirect.
moor::Result<Hop> get_once(const moor::Url& url, const UpdateFetchSettings& settings, const Certificates& extra,
                           Clock::time_point deadline) {
  const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
  // Less than a millisecond rounds down to 0 and counts as expired. It must not reach libcurl,
  // where a timeout of 0 means no limit.
  if (remaining.count() <= 0) {
    return moor::curl::curl_error(CURLE_OPERATION_TIMEDOUT)
        .context(fmt::format("error sending request for url ({})", url.href()));
  }
  std::unique_ptr<CURL, EasyFree> easy(curl_easy_init());
  if (!easy) return moor::curl::curl_error(CURLE_FAILED_INIT);
  Hop hop;
  hop.easy = easy.get();
  std::array<char, CURL_ERROR_SIZE> detail{};
  const moor::web::ProxyChoice proxy = moor::web::proxy_for(url);
  CURL* e = easy.get();
  curl_easy_setopt(e, CURLOPT_URL, url.href().c_str());
  curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
  // Connecting may not outlast the whole exchange: with a limit of 10 s and 3 s remaining, it gets
  // 3 s.
  curl_easy_setopt(e, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(std::min(settings.limits.connect_timeout, remaining).count()));
  curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
  // Both proxy options are set even when empty, since libcurl would otherwise consult the proxy
  // environment variables itself.
  curl_easy_setopt(e, CURLOPT_PROXY, proxy.proxy.c_str());
  curl_easy_setopt(e, CURLOPT_NOPROXY, proxy.no_proxy.c_str());
  curl_easy_setopt(e, CURLOPT_ERRORBUFFER, detail.data());
  curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, on_header);
  curl_easy_setopt(e, CURLOPT_HEADERDATA, &hop);
  curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, on_body);
  curl_easy_setopt(e, CURLOPT_WRITEDATA, &hop);
  if (!extra.empty()) {
    // A cached store would be shared with later handles; each request loads its own.
    curl_easy_setopt(e, CURLOPT_CA_CACHE_TIMEOUT, 0L);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_FUNCTION, add_certificates);
    curl_easy_setopt(e, CURLOPT_SSL_CTX_DATA, const_cast<Certificates*>(&extra));
  }
  const CURLcode code = curl_easy_perform(e);
  curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &hop.status);
  // This comes before the check of the code, since an oversized body also ends in
  // CURLE_WRITE_ERROR and would be reported as a transfer failure.
  if (hop.too_large) return moor::Error(moor::texts::kUpdateManifestIsTooLarge);
  if (code != CURLE_OK && !(code == CURLE_WRITE_ERROR && hop.body_refused)) {
    const std::string_view doing = hop.status != 0 ? "reading response body" : "sending request";
    return moor::curl::curl_error(code, detail.data()).context(fmt::format("error {} for url ({})", doing, url.href()));
  }
  hop.easy = nullptr;
  return hop;
}

}  // namespace

moor::Result<std::optional<std::string>> fetch_update_manifest(std::string_view url_text,
                                                               const UpdateFetchSettings& settings) {
  // Taken once, before the first hop, so a chain of redirects cannot extend the total time.
  const Clock::time_point deadline = Clock::now() + settings.limits.total_timeout;
  Certificates extra;
  // A CA file that is set but cannot be used fails the fetch; there is no fallback to the system's
  // store alone.
  if (settings.extra_ca_file) extra = TRY(read_extra_certificates(*settings.extra_ca_file));
  moor::Url url = TRY(require_https_update_url(url_text));
  std::vector<moor::Url> visited{url};
  for (;;) {
    Hop hop = TRY(get_once(url, settings, extra, deadline));
    if (is_redirect(hop.status) && hop.location) {
      auto next = moor::Url::parse(*hop.location, url);
      if (next) {
        if (auto followed = check_update_redirect(*next, visited); !followed) {
          return followed.error().context(fmt::format("error following redirect for url ({})", next->href()));
        }
        // The address is copied into the list before the next line moves it away.
        visited.push_back(*next);
        url = std::move(*next);
        continue;
      }
    }
    if (hop.status == 204) return std::optional<std::string>();
    if (hop.status >= 400 && hop.status <= 599) return status_error(hop.status, url);
    return std::optional<std::string>(std::move(hop.body));
  }
}

}  // namespace quillmoor
