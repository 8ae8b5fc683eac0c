/*
 * Decrypts an archive's index and decodes it in memory. The age reader, once unlocked, becomes a
 * plain byte source, which read_plain_limited gathers under a cap before the decoder sees any of
 * it.
 */
#include "moor-core/kubernetes/index_file.h"

#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/kubernetes/kubernetes_errors.h"
#include "moor-core/kubernetes/kubernetes_settings.h"
#include "moor-core/records/kubernetes_records.h"

namespace moor::kubernetes {

Result<std::optional<SecretBuffer>> read_plain_limited(ByteSource& plain, std::size_t limit) {
  SecretBuffer out;
  SecretBuffer piece = SecretBuffer::zeros(64 * 1024);
  for (;;) {
    const std::size_t n = TRY(plain.read(piece.mutable_span()));
    if (n == 0) return std::optional<SecretBuffer>(std::move(out));
    // Tested before appending, so out never exceeds limit. With a limit of 100 and 90 bytes held,
    // 10 more pass and 11 give nullopt.
    if (out.size() + n > limit) return std::optional<SecretBuffer>();
    out.append(piece.span().first(n));
  }
}

Result<KubernetesIndex> read_kubernetes_index(ByteSource& source, std::string_view password) {
  auto reader = TRY(crypto::AgeReader::open(source));
  const auto& stanzas = reader->stanzas();
  // The stanzas can be read without unlocking, so a file meant for another kind of key is refused
  // before any scrypt work.
  if (stanzas.size() != 1 || stanzas.front().type != "scrypt") {
    return Error(std::string(kInvalidArchiveProtection));
  }
  const SecretBuffer checked = TRY(check_kubernetes_password(password));
  {
    const crypto::ScryptIdentity identity(checked.view(), kIndexWorkFactor);
    const crypto::AgeIdentity* identities[] = {&identity};
    TRY(reader->unlock(identities));
  }
  const std::optional<SecretBuffer> plain = TRY(read_plain_limited(*reader, kKubernetesIndexMaxBytes));
  if (!plain) return kubernetes_index_too_large();
  auto index = decode_kubernetes_archive_index(plain->view());
  if (!index) return Error(std::string(kInvalidArchiveIndex));
  return std::move(index).value();
}

}  // namespace moor::kubernetes
