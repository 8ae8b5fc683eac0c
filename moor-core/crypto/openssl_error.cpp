#include "moor-core/crypto/openssl_error.h"

#include <openssl/err.h>

#include <array>
#include <string>

#include "moor-core/base/text_pair.h"

namespace moor::crypto {

namespace {
constexpr TextPair kCryptoFailure{"Сбой криптографической библиотеки ({}): {}",
                                  "Cryptographic library failure ({}): {}"};
}

OpenSslFailure take_openssl_failure() {
  OpenSslFailure failure;
  failure.code = ERR_get_error();
  ERR_clear_error();
  if (failure.code != 0) {
    std::array<char, 256> reason{};
    ERR_error_string_n(failure.code, reason.data(), reason.size());
    failure.reason = reason.data();
  }
  return failure;
}

Error openssl_error(std::string_view call) {
  OpenSslFailure failure = take_openssl_failure();
  Error error = Error::format(ErrorKind::Tls, kCryptoFailure,
                              {std::string(call), failure.code != 0 ? std::move(failure.reason) : "?"});
  error.set_library_code(CodeLibrary::OpenSsl, static_cast<long>(failure.code));
  return error;
}

}  // namespace moor::crypto
