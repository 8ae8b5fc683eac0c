#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace moor::crypto {

using Sha256Digest = std::array<std::uint8_t, 32>;

// A streaming SHA-256 hasher (OpenSSL EVP). Feed data with update(), then call
// finish() once; after finish() the hasher starts over empty. Allocation
// failure inside OpenSSL aborts (it leaves no way to continue a hash). One
// thread at a time; movable, not copyable.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(Sha256&&) noexcept;
  Sha256& operator=(Sha256&&) noexcept;

  void update(std::span<const std::uint8_t> data);
  void update(std::string_view data);
  [[nodiscard]] Sha256Digest finish();
  // The digest as 64 lower-case hexadecimal digits.
  [[nodiscard]] std::string finish_hex();
  // The digest of what was fed so far, leaving this hasher's state as it is.
  [[nodiscard]] Sha256Digest peek() const;

 private:
  struct Context;
  std::unique_ptr<Context> m_ctx;
};

[[nodiscard]] Sha256Digest sha256(std::span<const std::uint8_t> data);
// Lower-case hexadecimal SHA-256 of the bytes.
[[nodiscard]] std::string sha256_hex(std::string_view data);

}  // namespace moor::crypto
