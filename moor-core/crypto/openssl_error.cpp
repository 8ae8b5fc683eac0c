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

Error openssl_error(std::string_view call) {
  unsigned long first = ERR_get_error();
  std::array<char, 256> reason{};
  if (first != 0) {
    ERR_error_string_n(first, reason.data(), reason.size());
  }
  ERR_clear_error();
  Error error = Error::format(ErrorKind::Tls, kCryptoFailure,
                              {std::string(call), first != 0 ? std::string(reason.data()) : "?"});
  error.set_code(static_cast<long>(first));
  return error;
}

}  // namespace moor::crypto
