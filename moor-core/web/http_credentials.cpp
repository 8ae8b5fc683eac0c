/*
 * Turns a typed password and cookie text into a record tied to one origin and user name, and that
 * record into ready Authorization and Cookie header values. Both ways in end in
 * build_http_credentials: prepare_http_secrets calls it to test a record before returning it, and
 * http_credentials_for_source calls it on a record decoded from stored text. The record's origin
 * is compared with the start URL whenever headers are built, so secrets do not follow a project to
 * another site.
 */
#include "moor-core/web/http_credentials.h"

#include "moor-core/crypto/encoding.h"
#include "moor-core/texts/web_texts.h"
#include "moor-core/web/start_url.h"

namespace moor::web {
namespace {

Error unreadable() { return Error(texts::kCouldNotReadHttpProfileCredentials); }

bool is_space(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

std::string_view trim(std::string_view s) {
  while (!s.empty() && is_space(s.front())) s.remove_prefix(1);
  while (!s.empty() && is_space(s.back())) s.remove_suffix(1);
  return s;
}

// Code points below 32 and 127 to 159 (C0, DEL and C1 controls).
bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if (b < 32 || b == 127) return true;
    if (b == 0xC2 && i + 1 < text.size()) {
      const auto next = static_cast<unsigned char>(text[i + 1]);
      if (next >= 0x80 && next <= 0x9F) return true;
    }
  }
  return false;
}

// A header value may hold the tab but no other control byte.
bool valid_header_value(std::string_view text) {
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    if ((b < 32 && b != '\t') || b == 127) return false;
  }
  return true;
}

bool is_token_char(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

bool is_cookie_octet(char c) {
  const auto b = static_cast<unsigned char>(c);
  // The gaps are the double quote (22), comma (2C), semicolon (3B) and backslash (5C); space,
  // controls and bytes from 7F up also fall outside.
  return b == 0x21 || (b >= 0x23 && b <= 0x2B) || (b >= 0x2D && b <= 0x3A) || (b >= 0x3C && b <= 0x5B) ||
         (b >= 0x5D && b <= 0x7E);
}

bool same_secret(const std::optional<SecretBuffer>& a, const std::optional<SecretBuffer>& b) {
  // Two absent secrets are equal, but an absent one and a present empty one are not.
  if (a.has_value() != b.has_value()) return false;
  return !a || *a == *b;
}

std::optional<SecretBuffer> clone(const std::optional<SecretBuffer>& s) {
  if (!s) return std::nullopt;
  return s->clone();
}

}  // namespace

bool check_cookie_text(std::string_view text) {
  std::size_t start = 0;
  while (true) {
    const std::size_t end = text.find(';', start);
    const std::string_view piece = trim(text.substr(start, end == std::string_view::npos ? end : end - start));
    const std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos || eq == 0) return false;
    for (char c : piece.substr(0, eq)) {
      if (!is_token_char(c)) return false;
    }
    std::string_view value = piece.substr(eq + 1);
    // One enclosing pair of quotes is dropped first, because the octet test refuses quotes. A lone
    // quote as the value is too short to be a pair and so fails below.
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    for (char c : value) {
      if (!is_cookie_octet(c)) return false;
    }
    // A trailing semicolon leads to one more round with an empty piece: for "a=1;" start becomes
    // 4, the text's length, and the missing "=" gives false.
    if (end == std::string_view::npos) return true;
    start = end + 1;
  }
}

HttpSecrets http_secrets_from_form(std::string_view password, std::string_view cookies) {
  HttpSecrets input;
  // The password is kept as typed, since spaces at its ends may belong to it.
  if (!password.empty()) input.password = SecretBuffer(password);
  if (std::string_view trimmed = trim(cookies); !trimmed.empty()) input.cookies = SecretBuffer(trimmed);
  return input;
}

Result<HttpSecrets> load_http_secrets(std::optional<std::string_view> stored) {
  if (!stored || stored->empty()) return HttpSecrets{};
  auto secrets = decode_http_secrets(*stored);
  if (!secrets) return unreadable().set_cause(std::move(secrets).error());
  return std::move(*secrets);
}

Result<HttpCredentials> build_http_credentials(std::string_view start_url, std::string_view username,
                                               const HttpOptions& options, const HttpSecrets& secrets) {
  HttpCredentials credentials;
  if (!options.basic_auth && !options.use_cookies) return credentials;
  Url url = TRY(parse_start_url(start_url));
  if (url.scheme() != "https") return Error(texts::kUseHttpsStartUrlForHttpBasicAnd);
  if (url.origin() != secrets.origin) return unreadable();
  if (options.basic_auth) {
    // A colon is refused because the first colon of the Basic pair ends the user name: "a:n" with
    // password "p" would be read as user "a" with password "n:p".
    if (username != secrets.username || username.empty() || username.size() > kMaxBasicUsernameBytes ||
        username.find(':') != std::string_view::npos || has_control(username)) {
      return Error(texts::kEnterValidHttpBasicUsernameWithoutColon);
    }
    if (!secrets.password || secrets.password->empty()) return Error(texts::kEnterHttpBasicPasswordForThisAddressAnd);
    const std::string_view password = secrets.password->view();
    if (password.size() > kMaxBasicPasswordBytes || has_control(password)) return unreadable();
    SecretBuffer pair(username);
    pair.push_back(':');
    pair.append(password);
    std::string encoded = crypto::base64_encode(pair.span());
    SecretBuffer value("Basic ");
    value.append(encoded);
    // The base64 text reveals the password as readily as the plain pair, and std::string does not
    // clear its memory, so it is wiped once value holds its copy.
    wipe_memory(encoded.data(), encoded.size());
    if (!valid_header_value(value.view())) return unreadable();
    credentials.authorization = std::move(value);
  }
  if (options.use_cookies) {
    if (!secrets.cookies) return Error(texts::kEnterCookiesForThisAddress);
    const std::string_view text = secrets.cookies->view();
    if (text.size() > kMaxCookieTextBytes || !check_cookie_text(text)) {
      return Error(texts::kEnterCookiesAsNameValueAnotherValue);
    }
    // check_cookie_text trims line breaks around each pair, so "a=1;" and "b=2" on two lines pass
    // it; this test keeps the break out of the header.
    if (!valid_header_value(text)) return unreadable();
    credentials.cookie = secrets.cookies->clone();
  }
  if (!secrets.version) return unreadable();
  credentials.version = secrets.version;
  credentials.start_url = std::move(url);
  return credentials;
}

Result<HttpSecrets> prepare_http_secrets(const HttpSecrets& stored, std::string_view start_url,
                                         std::string_view username, const HttpOptions& options, HttpSecrets input) {
  const Url url = TRY(parse_start_url(start_url));
  const std::string origin = url.origin();
  if (!input.origin.empty() && (input.origin != origin || input.username != username)) return unreadable();
  const bool same_origin = stored.origin == origin;
  // A password belongs to origin and user, cookies to the origin alone: a new user name on the
  // same site loses the stored password but keeps the stored cookies.
  const bool same_account = same_origin && stored.username == username;

  HttpSecrets result;
  result.origin = origin;
  result.username = std::string(username);
  if (options.basic_auth) {
    if (input.password) {
      result.password = std::move(input.password);
    } else if (same_account) {
      result.password = clone(stored.password);
    }
  }
  if (options.use_cookies) {
    if (input.cookies) {
      result.cookies = std::move(input.cookies);
    } else if (same_origin) {
      result.cookies = clone(stored.cookies);
    }
  }
  // Compared after the carry-over, so typing the same password again counts as no change, while
  // switching Basic off drops a stored password and does count.
  const bool unchanged =
      same_account && same_secret(result.password, stored.password) && same_secret(result.cookies, stored.cookies);
  if (options.basic_auth || options.use_cookies) {
    result.version = unchanged && stored.version ? stored.version : std::optional<Uuid>(Uuid::random());
  }
  // Only success matters here; the built credentials are discarded. The call must follow the
  // choice of version, because the builder refuses a record without one while either option is on.
  TRY(build_http_credentials(start_url, username, options, result));
  return result;
}

Result<HttpCredentials> http_credentials_for_source(const SourceConfig& source,
                                                    std::optional<std::string_view> stored) {
  const HttpSecrets secrets = TRY(load_http_secrets(stored));
  return build_http_credentials(source.root, source.username, source.http, secrets);
}

bool credentials_apply_to(const HttpCredentials& credentials, const Url& url) {
  // An empty start_url, as left when both options are off, matches no request.
  return credentials.start_url && credentials.start_url->origin() == url.origin();
}

}  // namespace moor::web
