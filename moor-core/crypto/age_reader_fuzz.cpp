// Hostile age files: the reader must refuse or decrypt, never crash, hang or
// allocate without bound. The passphrase identity allows only tiny work
// factors so that each input stays cheap.
#include <cstddef>
#include <cstdint>

#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/crypto/age_x25519.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace moor::crypto;  // NOLINT
  static const auto identity =
      *X25519Identity::parse("AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0");
  static const ScryptIdentity passphrase("password", 4);
  const AgeIdentity* identities[] = {&identity, &passphrase};
  moor::MemorySource source(std::span<const std::uint8_t>(data, size));
  auto reader = open_age_reader(source, identities);
  if (!reader) return 0;
  std::uint8_t buf[4096];
  while (true) {
    auto n = (*reader)->read(buf);
    if (!n || *n == 0) break;
  }
  return 0;
}
