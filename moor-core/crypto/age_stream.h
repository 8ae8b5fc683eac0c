#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

#include "moor-core/base/byte_stream.h"
#include "moor-core/crypto/age_header.h"
#include "moor-core/crypto/age_recipient.h"

namespace moor::crypto {

// Plaintext bytes per STREAM chunk of the payload.
constexpr std::size_t kAgeChunkSize = 64 * 1024;

// Encrypts into an age file (version 1, binary, not armored) on a ByteSink,
// chunk by chunk: at most one 64 KiB chunk of plaintext is held, in a wiped
// buffer. The sink must outlive the writer. One thread at a time; nothing
// here blocks but the sink. Stop at any point by dropping the writer: the
// output is then an unfinished file that readers refuse.
class AgeWriter final : public ByteSink {
 public:
  // Writes the header (one stanza set per recipient) and the payload nonce.
  // Fails on an empty recipient list, on a recipient that must be alone but
  // is not (InvalidInput), on randomness or key derivation failures, or with
  // the sink's error.
  static Result<std::unique_ptr<AgeWriter>> create(ByteSink& sink, std::span<const AgeRecipient* const> recipients);
  ~AgeWriter() override;

  // Encrypts more plaintext; full chunks go to the sink as they fill.
  Result<void> write(std::span<const std::uint8_t> data) override;
  // Writes the final chunk. Required once; nothing may be written after it.
  Result<void> finish();

 private:
  struct State;
  explicit AgeWriter(std::unique_ptr<State> state);
  Result<void> seal_chunk(bool last);
  std::unique_ptr<State> m_state;
};

// Decrypts an age file from a ByteSource. open() reads the header; the caller
// may look at its stanzas, then unlock() with identities; read() then yields
// plaintext that has been authenticated chunk by chunk (a chunk's bytes are
// released only after its tag verified; at most one chunk is held, wiped).
// The source must outlive the reader. One thread at a time.
class AgeReader final : public ByteSource {
 public:
  // Reads the header. Fails with age_error(Header) or the source's error.
  static Result<std::unique_ptr<AgeReader>> open(ByteSource& source);
  ~AgeReader() override;

  [[nodiscard]] const std::vector<AgeStanza>& stanzas() const;

  // Finds the file key with the identities (each tried on every stanza, in
  // order), checks the header MAC and reads the payload nonce. Fails with
  // age_error(NoMatch | WorkFactor | Header | Mac) or the source's error.
  Result<void> unlock(std::span<const AgeIdentity* const> identities);

  // Plaintext; 0 at the verified end. Fails with age_error(Payload) when a
  // chunk does not authenticate, the data ends before the final chunk, a
  // final chunk is empty after other chunks, or bytes follow the final chunk.
  Result<std::size_t> read(std::span<std::uint8_t> out) override;

 private:
  struct State;
  explicit AgeReader(std::unique_ptr<State> state);
  Result<void> next_chunk();
  std::unique_ptr<State> m_state;
};

// open() and unlock() in one step.
Result<std::unique_ptr<AgeReader>> open_age_reader(ByteSource& source,
                                                   std::span<const AgeIdentity* const> identities);

}  // namespace moor::crypto
