/*
 * Judges the fields of an S3 source and its secret, and builds a client from them once they pass.
 * Small predicates test one string apiece, and the public checks turn the first refusal into a
 * user text. build_s3_client runs both checks before it fills in the client configuration, so the
 * later steps can rely on their results.
 */
#include "moor-core/s3/s3_settings.h"

#include "moor-core/texts/s3_texts.h"
#include "moor-core/url/url.h"

namespace moor::s3 {
namespace {

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

// "a.b-c" passes; "a..b" fails on the double dot and "-ab" on its first character. The last test
// refuses the suffix that S3 reserves for directory buckets.
bool valid_bucket(std::string_view b) {
  if (b.size() < 3 || b.size() > 63) return false;
  if (!lower_or_digit(b.front()) || !lower_or_digit(b.back())) return false;
  for (char c : b) {
    if (!lower_or_digit(c) && c != '.' && c != '-') return false;
  }
  if (b.find("..") != std::string_view::npos) return false;
  return !b.ends_with("--x-s3");
}

bool valid_region(std::string_view r) {
  if (r.empty() || r.size() > 64) return false;
  for (char c : r) {
    if (!lower_or_digit(c) && c != '-') return false;
  }
  return true;
}

bool valid_endpoint(std::string_view e) {
  auto url = Url::parse(e);
  return url && url->scheme() == "https" && url->has_host() && url->username().empty() && url->password().empty() &&
         !url->query() && !url->fragment();
}

bool valid_access_key_id(std::string_view k) {
  if (k.empty() || k.size() > 256) return false;
  for (char c : k) {
    const bool alnum = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!alnum && c != '-' && c != '.' && c != '@' && c != '_') return false;
  }
  return true;
}

bool valid_secret(std::string_view s) {
  if (s.empty() || s.size() > 1024) return false;
  for (char c : s) {
    // Where char is signed, bytes from 0x80 up are negative and fail the first comparison; where
    // it is unsigned, they fail the second.
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

}  // namespace

Result<void> validate_s3_settings(const SourceConfig& config) {
  if (!valid_bucket(config.host)) return Error(texts::kEnterNameOfGeneralPurposeS3Bucket);
  if (!valid_region(config.s3.region)) return Error(texts::kEnterS3Region);
  // An empty endpoint is valid and leaves the client's own default in place.
  if (!config.s3.endpoint.empty() && !valid_endpoint(config.s3.endpoint)) {
    return Error(texts::kEnterHttpsEndpointWithoutCredentialsQueryParametersOr);
  }
  if (config.root.size() > 1024) return Error(texts::kS3PrefixCannotExceed1024Bytes);
  if (!valid_access_key_id(config.username)) return Error(texts::kEnterS3AccessKeyId);
  return ok();
}

Result<void> check_secret_access_key(std::string_view secret_access_key) {
  if (!valid_secret(secret_access_key)) return Error(texts::kEnterSecretAccessKeyForThisS3Connection);
  return ok();
}

bool same_s3_account(const SourceConfig& stored, const SourceConfig& edited) {
  return stored.s3.endpoint == edited.s3.endpoint && stored.username == edited.username;
}

Result<std::shared_ptr<S3Client>> build_s3_client(const SourceConfig& config, std::string_view secret_access_key,
                                                  const S3ClientTuning& tuning) {
  TRY(validate_s3_settings(config));
  TRY(check_secret_access_key(secret_access_key));
  S3ClientConfig client;
  client.region = config.s3.region;
  // MUST cannot fail here, because validate_s3_settings has already parsed this same string.
  if (!config.s3.endpoint.empty()) client.endpoint = MUST(Url::parse(config.s3.endpoint)).href();
  client.access_key_id = config.username;
  client.secret_access_key = SecretBuffer(secret_access_key);
  client.tuning = tuning;
  return std::make_shared<S3Client>(std::move(client));
}

}  // namespace moor::s3
