/*
 * Turns each AgeFailure into a general Error and back again. The enumerator's own number travels
 * as the CodeLibrary::Age code beside a two-language message, so callers can branch on the number
 * while users see the text.
 */
#include "moor-core/crypto/age_error.h"

#include "moor-core/base/text_pair.h"

namespace moor::crypto {

namespace {

constexpr TextPair kHeaderInvalid{"Заголовок зашифрованного файла повреждён или не поддерживается",
                                  "The header of the encrypted file is damaged or unsupported"};
constexpr TextPair kWorkFactor{"Файл требует слишком дорогого вычисления ключа из пароля",
                               "The file demands too costly a key derivation from the password"};
constexpr TextPair kNoMatch{"Неверный пароль или ключ: файл не удаётся расшифровать",
                            "Wrong password or key: the file cannot be decrypted"};
constexpr TextPair kMac{"Заголовок зашифрованного файла изменён или повреждён",
                        "The header of the encrypted file was altered or damaged"};
constexpr TextPair kPayload{"Зашифрованные данные повреждены, обрезаны или дополнены",
                            "The encrypted data is damaged, truncated or extended"};

// The switch covers the five enumerators. The return after it gives a value from outside the list,
// such as a cast integer, a message too.
const TextPair& text_of(AgeFailure failure) {
  switch (failure) {
    case AgeFailure::Header: return kHeaderInvalid;
    case AgeFailure::WorkFactor: return kWorkFactor;
    case AgeFailure::NoMatch: return kNoMatch;
    case AgeFailure::Mac: return kMac;
    case AgeFailure::Payload: return kPayload;
  }
  return kHeaderInvalid;
}

}  // namespace

Error age_error(AgeFailure failure) {
  Error error(ErrorKind::InvalidData, text_of(failure).str());
  error.set_library_code(CodeLibrary::Age, static_cast<long>(failure));
  return error;
}

std::optional<AgeFailure> age_failure(const Error& error) {
  const std::optional<long> code = error.code_of(CodeLibrary::Age);
  if (!code) return std::nullopt;
  const long v = *code;
  // The bounds rely on Header and Payload being the first and last enumerators with no gap
  // between: 1 to 5 pass, 0 and 6 give nullopt. An enumerator added after Payload needs this upper
  // bound moved.
  if (v < static_cast<long>(AgeFailure::Header) || v > static_cast<long>(AgeFailure::Payload)) return std::nullopt;
  return static_cast<AgeFailure>(v);
}

}  // namespace moor::crypto
