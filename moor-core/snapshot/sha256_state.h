#pragma once

#include <cstddef>
#include <memory>
#include <span>
#include <string>

namespace moor::snapshot {

// An incremental SHA-256 over the bytes of one archive entry. Owned by one
// thread at a time. Construction aborts the process when the crypto library
// cannot give a digest context (out of memory): there is no way to go on.
class Sha256State {
 public:
  Sha256State();
  ~Sha256State();
  Sha256State(Sha256State&&) noexcept;
  Sha256State& operator=(Sha256State&&) noexcept;

  void update(std::span<const std::byte> data);
  // The lower-case hexadecimal digest of everything fed so far; the state
  // starts afresh afterwards.
  [[nodiscard]] std::string finish_hex();

 private:
  struct Context;
  std::unique_ptr<Context> m_context;
};

}  // namespace moor::snapshot
