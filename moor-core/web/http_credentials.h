#pragma once

#include <optional>
#include <string_view>

#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/json/uuid.h"
#include "moor-core/records/http_options.h"
#include "moor-core/records/http_secrets.h"
#include "moor-core/records/profile.h"
#include "moor-core/url/url.h"

namespace moor::web {

// The request headers an HTTP(S) project signs its crawl with, for requests
// to the origin of its HTTPS start URL only. Empty (no start URL) while
// neither Basic authentication nor cookies are on. Move-only; the header
// values are secrets.
struct HttpCredentials {
  std::optional<Url> start_url;
  std::optional<SecretBuffer> authorization;  // "Basic " + base64(user ":" password)
  std::optional<SecretBuffer> cookie;
  std::optional<Uuid> version;
};

// Limits of the typed texts.
inline constexpr std::size_t kMaxBasicUsernameBytes = 512;
inline constexpr std::size_t kMaxBasicPasswordBytes = 4096;
inline constexpr std::size_t kMaxCookieTextBytes = 8192;

// The editor's input: the password unless empty, the cookie text trimmed
// unless nothing remains; no origin, user name or version.
[[nodiscard]] HttpSecrets http_secrets_from_form(std::string_view password, std::string_view cookies);

// The stored record; an absent or empty text is an empty record.
// Failure: "Could not read the HTTP profile credentials" over the decoder's error.
[[nodiscard]] Result<HttpSecrets> load_http_secrets(std::optional<std::string_view> stored);

// The record to store for the settings: origin and user name of the start
// URL; the typed password (else the stored one of the same origin and user)
// only while Basic is on; the typed cookies (else the stored ones of the same
// origin) only while cookies are on; the stored version while nothing
// changed, a new one when something did, none while both are off. Typed
// secrets from an imported project (non-empty origin) must name this origin
// and user ("Could not read the HTTP profile credentials"). The result must
// build into credentials (build_http_credentials' errors). Any thread.
[[nodiscard]] Result<HttpSecrets> prepare_http_secrets(const HttpSecrets& stored, std::string_view start_url,
                                                       std::string_view username, const HttpOptions& options,
                                                       HttpSecrets input);

// The credentials of the secrets for the settings. Failures (thread's
// language): the start URL errors; "Use an HTTPS start URL for HTTP Basic and
// cookies"; "Could not read the HTTP profile credentials" (other origin,
// password too long or with control characters, no version); "Enter a valid
// HTTP Basic username without a colon"; "Enter the HTTP Basic password for
// this address and username"; "Enter cookies for this address"; "Enter
// cookies as name=value; another=value".
[[nodiscard]] Result<HttpCredentials> build_http_credentials(std::string_view start_url, std::string_view username,
                                                             const HttpOptions& options, const HttpSecrets& secrets);

// build_http_credentials of a source from its stored JSON text.
[[nodiscard]] Result<HttpCredentials> http_credentials_for_source(const SourceConfig& source,
                                                                  std::optional<std::string_view> stored);

// Whether a request to `url` gets the credentials' headers: only for the
// start URL's origin (scheme, host and port).
[[nodiscard]] bool credentials_apply_to(const HttpCredentials& credentials, const Url& url);

// The cookie text rule: ";"-separated name=value pairs with token names and
// cookie-octet values (optionally quoted).
[[nodiscard]] bool check_cookie_text(std::string_view text);

}  // namespace moor::web
