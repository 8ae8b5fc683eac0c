#pragma once

#include <cstddef>
#include <optional>
#include <string_view>

#include "moor-core/base/byte_stream.h"
#include "moor-core/base/result.h"
#include "moor-core/base/secret_buffer.h"
#include "moor-core/records/kubernetes_index.h"

namespace moor::kubernetes {

// The scrypt work factor of "00-kubernetes-config.age": written with it, and
// the most a reader accepts.
inline constexpr int kIndexWorkFactor = 18;

// The plaintext of an unlocked age stream, read to its verified end while it
// holds at most `limit` bytes; nullopt (the bytes read wiped) as soon as more
// come. Failure: the stream's error.
[[nodiscard]] Result<std::optional<SecretBuffer>> read_plain_limited(ByteSource& plain, std::size_t limit);

// Reads the index of a Kubernetes copy from the bytes of
// "00-kubernetes-config.age", in this order: the age header must hold exactly
// one stanza, of the scrypt kind ("Invalid Kubernetes archive protection");
// the password rule (its bilingual text); decryption with that password at a
// work factor of at most 18 (the age format's own errors, a wrong password
// included); at most 128 MiB of plaintext ("Kubernetes archive index size
// exceeded"); the index document ("Invalid Kubernetes archive index"). The
// plaintext and the password copy are wiped on every way out. The format,
// count, path and key checks are the caller's (check_kubernetes_index).
// Blocks on the source; calling thread only.
[[nodiscard]] Result<KubernetesIndex> read_kubernetes_index(ByteSource& source, std::string_view password);

}  // namespace moor::kubernetes
