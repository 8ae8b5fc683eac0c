/*
 * Encrypts and decrypts the age payload as a run of sealed chunks behind the header. The writer
 * makes a random file key, has each recipient wrap it, writes the header and a nonce, then seals
 * plaintext chunk by chunk until finish() seals the last one. The reader goes the other way:
 * open() parses the header, unlock() recovers the file key and sets up the cipher, and read()
 * opens chunks on demand. Both sides step a ChunkNonce in parallel, so a chunk that is moved,
 * dropped or repeated fails to authenticate.
 */
#include "moor-core/crypto/age_stream.h"

#include <algorithm>
#include <cstring>

#include "moor-core/crypto/age_error.h"
#include "moor-core/crypto/primitives.h"
#include "moor-core/crypto/random.h"

namespace moor::crypto {

namespace {

constexpr std::size_t kNonceSize = 16;
constexpr std::size_t kTagSize = ChaChaPoly::kTagSize;
// A full sealed chunk is 65,536 + 16 = 65,552 bytes.
constexpr std::size_t kSealedChunk = kAgeChunkSize + kTagSize;

constexpr TextPair kNoRecipient{"Не указан получатель шифрования", "No encryption recipient was given"};
constexpr TextPair kNotAlone{"Пароль должен быть единственным получателем зашифрованного файла",
                             "A passphrase must be the only recipient of an encrypted file"};

// STREAM nonce: an 11-byte big-endian chunk counter and the last-chunk flag.
class ChunkNonce {
 public:
  // The flag is set anew on each call without touching the counter, so the reader can try the same
  // chunk with both flags.
  [[nodiscard]] std::span<const std::uint8_t, 12> bytes(bool last) {
    m_bytes[11] = last ? 1 : 0;
    return m_bytes;
  }
  // False once the counter would wrap (2^88 chunks: never in practice).
  bool advance() {
    // Counts up from byte 10 and carries to the left while a byte wraps to zero. After chunk 255,
    // byte 10 turns to 0 and byte 9 to 1.
    for (int i = 10; i >= 0; --i) {
      if (++m_bytes[static_cast<std::size_t>(i)] != 0) return true;
    }
    return false;
  }
  // Looks at the counter bytes only, as the flag in byte 11 may be left over from an earlier call.
  [[nodiscard]] bool is_first() const {
    return std::all_of(m_bytes.begin(), m_bytes.begin() + 11, [](std::uint8_t b) { return b == 0; });
  }

 private:
  std::array<std::uint8_t, 12> m_bytes{};
};

// The nonce serves as the HKDF salt, so the payload key depends on it; a changed nonce shows up as
// a first chunk that does not verify.
Result<ChaChaPoly> payload_cipher(const SecretBuffer& file_key, std::span<const std::uint8_t> nonce) {
  SecretBuffer key = SecretBuffer::zeros(32);
  TRY(hkdf_sha256(file_key.span(), nonce, "payload", key.mutable_span()));
  return ChaChaPoly::create(std::span<const std::uint8_t, 32>(key.bytes(), 32));
}

}  // namespace

// ---- writer ----

struct AgeWriter::State {
  ByteSink* sink = nullptr;
  // Optional because the cipher can be made only once the payload key is derived.
  std::optional<ChaChaPoly> cipher;
  ChunkNonce nonce;
  SecretBuffer plain;                // the chunk being filled
  std::vector<std::uint8_t> sealed;  // one encrypted chunk
  bool finished = false;
};

AgeWriter::AgeWriter(std::unique_ptr<State> state) : m_state(std::move(state)) {}
AgeWriter::~AgeWriter() = default;

Result<std::unique_ptr<AgeWriter>> AgeWriter::create(ByteSink& sink,
                                                     std::span<const AgeRecipient* const> recipients) {
  if (recipients.empty()) return Error(ErrorKind::InvalidInput, kNoRecipient.str());
  for (const AgeRecipient* r : recipients) {
    if (r->must_be_alone() && recipients.size() != 1) return Error(ErrorKind::InvalidInput, kNotAlone.str());
  }
  SecretBuffer file_key = SecretBuffer::zeros(kAgeFileKeySize);
  TRY(random_bytes(file_key.mutable_span()));
  std::vector<AgeStanza> stanzas;
  for (const AgeRecipient* r : recipients) {
    for (AgeStanza& s : TRY(r->wrap(file_key))) stanzas.push_back(std::move(s));
  }
  std::string header = TRY(encode_age_header(stanzas, file_key));
  std::array<std::uint8_t, kNonceSize> nonce{};
  TRY(random_bytes(nonce));

  auto state = std::make_unique<State>();
  state->sink = &sink;
  state->cipher.emplace(TRY(payload_cipher(file_key, nonce)));
  state->plain.reserve(kAgeChunkSize);
  state->sealed.resize(kSealedChunk);
  // Nothing reaches the sink before this point, so a refused recipient list or a failed wrap
  // leaves it untouched.
  TRY(sink.write(as_bytes(header)));
  TRY(sink.write(nonce));
  return std::unique_ptr<AgeWriter>(new AgeWriter(std::move(state)));
}

Result<void> AgeWriter::seal_chunk(bool last) {
  State& s = *m_state;
  // The output is as long as the plaintext plus the tag; an empty final chunk is the 16-byte tag
  // alone.
  std::span<std::uint8_t> out(s.sealed.data(), s.plain.size() + kTagSize);
  TRY(s.cipher->seal(s.nonce.bytes(last), s.plain.span(), out));
  s.plain.clear();
  // The counter moves before the sink is called, so a failed write cannot lead to the same nonce
  // sealing other data.
  if (!last && !s.nonce.advance()) return Error(ErrorKind::InvalidInput, "STREAM chunk counter overflow");
  return s.sink->write(out);
}

Result<void> AgeWriter::write(std::span<const std::uint8_t> data) {
  State& s = *m_state;
  if (s.finished) return Error(ErrorKind::InvalidInput, "write after the end of an age stream");
  while (!data.empty()) {
    // A full chunk is sealed only when more data follows: the last chunk
    // carries the final flag and may be full.
    if (s.plain.size() == kAgeChunkSize) TRY(seal_chunk(false));
    // Given 65,537 bytes at once, the first pass buffers 65,536, and the second seals them and
    // buffers the last one.
    std::size_t n = std::min(data.size(), kAgeChunkSize - s.plain.size());
    s.plain.append(data.first(n));
    data = data.subspan(n);
  }
  return ok();
}

Result<void> AgeWriter::finish() {
  State& s = *m_state;
  if (s.finished) return Error(ErrorKind::InvalidInput, "age stream finished twice");
  // Set before sealing, so that a finish() whose sink fails cannot be repeated and seal a second
  // chunk under the same nonce.
  s.finished = true;
  return seal_chunk(true);
}

// ---- reader ----

struct AgeReader::State {
  explicit State(ByteSource& source) : input(source) {}
  AgeInput input;
  AgeHeader header;
  std::optional<ChaChaPoly> cipher;
  ChunkNonce nonce;
  std::vector<std::uint8_t> in;  // one sealed chunk
  SecretBuffer plain;            // the current verified chunk
  // How much of plain has been handed out; when it equals the size of plain, read() needs another
  // chunk.
  std::size_t plain_pos = 0;
  bool unlocked = false;
  bool done = false;   // the final chunk has been verified
  bool ended = false;  // and nothing follows it
  bool failed = false;
};

AgeReader::AgeReader(std::unique_ptr<State> state) : m_state(std::move(state)) {}
AgeReader::~AgeReader() = default;

Result<std::unique_ptr<AgeReader>> AgeReader::open(ByteSource& source) {
  auto state = std::make_unique<State>(source);
  state->header = TRY(read_age_header(state->input));
  return std::unique_ptr<AgeReader>(new AgeReader(std::move(state)));
}

const std::vector<AgeStanza>& AgeReader::stanzas() const { return m_state->header.stanzas; }

Result<void> AgeReader::unlock(std::span<const AgeIdentity* const> identities) {
  State& s = *m_state;
  // A second call after success does nothing and does not look at the identities it is given.
  if (s.unlocked) return ok();
  std::optional<SecretBuffer> file_key;
  for (const AgeIdentity* identity : identities) {
    // Only nullopt moves on to the next identity; an error, such as a malformed stanza, ends the
    // search at once.
    file_key = TRY(identity->unwrap(s.header.stanzas));
    if (file_key) break;
  }
  if (!file_key) return age_error(AgeFailure::NoMatch);
  // Opening one stanza proves nothing about the rest of the header, so the MAC is checked before
  // any payload is read.
  TRY(verify_age_header_mac(s.header, *file_key));
  std::array<std::uint8_t, kNonceSize> nonce{};
  std::size_t got = 0;
  // A source may return fewer bytes than asked for, so this loops until all 16 are there.
  while (got < nonce.size()) {
    std::size_t n = TRY(s.input.read(std::span(nonce).subspan(got)));
    if (n == 0) return age_error(AgeFailure::Header);
    got += n;
  }
  s.cipher.emplace(TRY(payload_cipher(*file_key, nonce)));
  s.in.resize(kSealedChunk);
  s.plain.reserve(kAgeChunkSize);
  // Set last, so that after a failed unlock read() still refuses.
  s.unlocked = true;
  return ok();
}

Result<void> AgeReader::next_chunk() {
  State& s = *m_state;
  std::size_t len = 0;
  // The chunk must be filled as far as the data goes, because a short length is taken below to
  // mean the final chunk.
  while (len < s.in.size()) {
    std::size_t n = TRY(s.input.read(std::span(s.in).subspan(len)));
    if (n == 0) break;
    len += n;
  }
  // The final chunk is already verified, so this call only looks for bytes behind it.
  if (s.done) {
    // Bytes after the final chunk: the file was extended.
    if (len > 0) return age_error(AgeFailure::Payload);
    s.ended = true;
    return ok();
  }
  // A short chunk must be the final one; only the first chunk of an empty
  // payload may be empty; a missing final chunk means truncation.
  if (len < kTagSize) return age_error(AgeFailure::Payload);
  // A length of just the tag means no plaintext, which only a wholly empty payload may have.
  if (len == kTagSize && !s.nonce.is_first()) return age_error(AgeFailure::Payload);
  auto sealed = std::span(s.in).first(len);
  s.plain.resize(len - kTagSize);
  // Below 65,552 bytes the chunk can only be the final one. A full one is tried as non-final
  // first.
  bool last = len < kSealedChunk;
  bool verified = TRY(s.cipher->open(s.nonce.bytes(last), sealed, s.plain.mutable_span()));
  if (!verified && !last) {
    // A full chunk may also be the final one; whether data follows is
    // checked on the next read, after this chunk's bytes were released.
    last = true;
    verified = TRY(s.cipher->open(s.nonce.bytes(last), sealed, s.plain.mutable_span()));
  }
  if (!verified) {
    // Drops whatever the failed open left in the buffer.
    s.plain.clear();
    return age_error(AgeFailure::Payload);
  }
  s.plain_pos = 0;
  if (last) {
    s.done = true;
  } else if (!s.nonce.advance()) {
    return age_error(AgeFailure::Payload);
  }
  return ok();
}

Result<std::size_t> AgeReader::read(std::span<std::uint8_t> out) {
  State& s = *m_state;
  if (!s.unlocked) return Error(ErrorKind::InvalidInput, "age reader read before unlock");
  // The first failure is returned as it happened, perhaps the source's own error; later reads
  // report Payload without touching the source again.
  if (s.failed) return age_error(AgeFailure::Payload);
  // This 0 does not mean the end of the data, so callers need a non-empty buffer to detect the
  // end.
  if (out.empty()) return std::size_t{0};
  // A loop, because a step may yield no bytes: an empty payload verifies as a chunk of size zero,
  // and the next step must still check that nothing follows.
  while (s.plain_pos == s.plain.size()) {
    if (s.ended) {
      s.plain.reset();
      return std::size_t{0};
    }
    auto step = next_chunk();
    if (!step) {
      s.failed = true;
      return std::move(step).error();
    }
  }
  std::size_t n = std::min(out.size(), s.plain.size() - s.plain_pos);
  std::memcpy(out.data(), s.plain.data() + s.plain_pos, n);
  s.plain_pos += n;
  return n;
}

Result<std::unique_ptr<AgeReader>> open_age_reader(ByteSource& source,
                                                   std::span<const AgeIdentity* const> identities) {
  auto reader = TRY(AgeReader::open(source));
  TRY(reader->unlock(identities));
  return reader;
}

}  // namespace moor::crypto
