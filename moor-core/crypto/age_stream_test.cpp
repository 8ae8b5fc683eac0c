/*
 * Tests the age writer and reader together, mostly by encrypting in memory, then decrypting the
 * file as it is or after damaging it. The fixture makes a fresh X25519 key pair for each test, and
 * small work factors keep the passphrase cases quick. Failures are compared as AgeFailure values,
 * which pins down the stage that refused the file. Two helper streams cover behaviour that memory
 * streams do not show: a sink that runs full and a source that returns one byte at a time.
 */
#include <gtest/gtest.h>

#include "moor-core/crypto/age_error.h"
#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/crypto/age_x25519.h"
#include "moor-core/crypto/random.h"
#include "moor-core/testing/age_files.h"

namespace moor::crypto {
namespace {

// A sink that fails once it has taken `limit` bytes (a full disk).
class FailingSink final : public ByteSink {
 public:
  explicit FailingSink(std::size_t limit) : m_limit(limit) {}
  Result<void> write(std::span<const std::uint8_t> data) override {
    // A write that would cross the limit is refused whole and not counted, so the sink takes no
    // partial writes.
    if (m_taken + data.size() > m_limit) return Error::from_errno(ENOSPC);
    m_taken += data.size();
    return ok();
  }

 private:
  std::size_t m_limit;
  std::size_t m_taken = 0;
};

// A source that hands out one byte per read, to shake out buffering faults.
class TrickleSource final : public ByteSource {
 public:
  explicit TrickleSource(std::string_view data) : m_data(data) {}
  Result<std::size_t> read(std::span<std::uint8_t> out) override {
    if (m_data.empty() || out.empty()) return std::size_t{0};
    out[0] = static_cast<std::uint8_t>(m_data[0]);
    m_data.remove_prefix(1);
    return std::size_t{1};
  }

 private:
  std::string_view m_data;
};

// Random content makes swapped or repeated chunks show up when the plaintext is compared.
std::string random_text(std::size_t size) {
  std::string s(size, '\0');
  MUST(random_bytes(std::span(reinterpret_cast<std::uint8_t*>(s.data()), s.size())));
  return s;
}

// Encrypts `plain`, writing it in pieces of `piece` bytes.
std::string encrypt(std::string_view plain, std::vector<const AgeRecipient*> recipients, std::size_t piece = 1000) {
  std::string out;
  StringSink sink(out);
  auto writer = MUST(AgeWriter::create(sink, recipients));
  for (std::size_t at = 0; at < plain.size(); at += piece) {
    MUST(writer->write(as_bytes(plain.substr(at, piece))));
  }
  // Without finish() the last chunk would be missing and the file could not be read to its end.
  MUST(writer->finish());
  return out;
}

Result<std::string> decrypt(ByteSource& source, std::vector<const AgeIdentity*> identities) {
  return moor::testing::decrypt_age(source, identities);
}

Result<std::string> decrypt(std::string_view file, const AgeIdentity& identity) {
  return moor::testing::decrypt_age(file, identity);
}

// Gives nullopt for a success and also for an error of another kind, so a comparison with an
// expected failure fails in both cases.
std::optional<AgeFailure> failure_of(const Result<std::string>& r) {
  return r ? std::nullopt : age_failure(r.error());
}

class AgeStreamTest : public ::testing::Test {
 protected:
  X25519Identity m_identity = MUST(X25519Identity::generate());
  X25519Recipient m_recipient = m_identity.recipient();
};

TEST_F(AgeStreamTest, RoundTripsEverySizeAroundChunkBoundaries) {
  const std::size_t c = kAgeChunkSize;
  // The sizes cover an empty payload, one byte, both sides of a chunk boundary, exact multiples
  // that end in a full final chunk, and a longer file with a short tail.
  for (std::size_t size : {std::size_t{0}, std::size_t{1}, c - 1, c, c + 1, 2 * c, 3 * c + 17}) {
    SCOPED_TRACE(size);
    std::string plain = random_text(size);
    std::string file = encrypt(plain, {&m_recipient}, 4096);
    // Header, 16-byte nonce, then full sealed chunks and one final chunk
    // (an empty payload still has one empty final chunk).
    std::size_t chunks = size == 0 ? 1 : (size + c - 1) / c;
    // Finds the MAC line, then the byte after its line feed, which is where the nonce begins.
    std::size_t header = file.find("\n---");
    header = file.find('\n', header + 1) + 1;
    // For c + 1 bytes there are two chunks, so 16 + 65,537 + 32 = 65,585 bytes must follow the
    // header.
    EXPECT_EQ(file.size() - header, 16 + size + 16 * chunks);
    auto back = decrypt(file, m_identity);
    ASSERT_TRUE(back) << back.error().text();
    EXPECT_TRUE(*back == plain);
    // One byte per read forces the loops that gather lines, the nonce and whole chunks to go round
    // many times.
    TrickleSource trickle(file);
    auto slow = decrypt(trickle, {&m_identity});
    ASSERT_TRUE(slow);
    EXPECT_TRUE(*slow == plain);
  }
}

TEST_F(AgeStreamTest, AnyOfSeveralRecipientsOpensTheFile) {
  auto other = MUST(X25519Identity::generate());
  auto other_recipient = other.recipient();
  std::string file = encrypt("shared", {&m_recipient, &other_recipient});
  EXPECT_EQ(*decrypt(file, other), "shared");
  EXPECT_EQ(*decrypt(file, m_identity), "shared");
  auto stranger = MUST(X25519Identity::generate());
  EXPECT_EQ(failure_of(decrypt(file, stranger)), AgeFailure::NoMatch);
  MemorySource source(file);
  // The stranger comes first and opens nothing, so this passes only if the search goes on to the
  // next identity.
  EXPECT_EQ(*decrypt(source, {&stranger, &other}), "shared");
}

TEST_F(AgeStreamTest, PassphraseStandsAloneAndHonoursTheWorkFactorCap) {
  ScryptRecipient pass("a long enough passphrase", 10);
  std::string file = encrypt("secret", {&pass});
  EXPECT_NE(file.find("\n-> scrypt "), std::string::npos);
  // The work factor is the stanza's last argument, so it stands right before the line feed.
  EXPECT_NE(file.find(" 10\n"), std::string::npos);
  EXPECT_EQ(*decrypt(file, ScryptIdentity("a long enough passphrase", 10)), "secret");
  // The passphrase is right but the cap of 9 is below the file's 10, so the cost check must
  // answer, not the key.
  EXPECT_EQ(failure_of(decrypt(file, ScryptIdentity("a long enough passphrase", 9))), AgeFailure::WorkFactor);
  EXPECT_EQ(failure_of(decrypt(file, ScryptIdentity("another passphrase", 10))), AgeFailure::NoMatch);
  // An X25519 identity finds no stanza of its kind.
  EXPECT_EQ(failure_of(decrypt(file, m_identity)), AgeFailure::NoMatch);

  std::string out;
  StringSink sink(out);
  std::vector<const AgeRecipient*> both = {&pass, &m_recipient};
  auto writer = AgeWriter::create(sink, both);
  ASSERT_FALSE(writer);
  EXPECT_EQ(writer.error().kind(), ErrorKind::InvalidInput);
  // The recipient list is refused before the header is written, so the sink stays empty.
  EXPECT_TRUE(out.empty());
}

TEST_F(AgeStreamTest, CraftedWorkFactorAboveTheHardCapIsRefusedWithoutDeriving) {
  // logN 21 would need 2 GiB; even a caller asking for more is capped at 20.
  ScryptRecipient pass("pw", 1);
  std::string file = encrypt("x", {&pass});
  std::size_t at = file.find(" 1\n");
  ASSERT_NE(at, std::string::npos);
  // The edit breaks the header MAC too, but the work factor is refused during unwrap, before any
  // MAC check.
  file.replace(at, 3, " 21\n");
  // The requested cap of 40 is clamped to 20, so 21 is still too much.
  EXPECT_EQ(failure_of(decrypt(file, ScryptIdentity("pw", 40))), AgeFailure::WorkFactor);
}

TEST_F(AgeStreamTest, DamageIsReportedByWhereItIs) {
  std::string plain = random_text(2 * kAgeChunkSize + 5);
  std::string file = encrypt(plain, {&m_recipient});
  // Points at the first dash, so the MAC text starts at mac_line + 4.
  std::size_t mac_line = file.find("\n---") + 1;
  std::size_t payload = file.find('\n', mac_line) + 1;
  struct Case {
    const char* name;
    std::string file;
    AgeFailure failure;
  };
  // Flips the lowest bit of one byte, the smallest change the tag has to catch.
  auto flip = [&](std::size_t at) {
    std::string f = file;
    f[at] = static_cast<char>(f[at] ^ 1);
    return f;
  };
  // Changes one base64 character to another valid one.
  auto rewrite = [&](std::size_t at) {
    std::string f = file;
    f[at] = f[at] == 'A' ? 'B' : 'A';
    return f;
  };
  // The expected value follows the order of checks. A changed stanza body fails to unwrap before
  // the MAC is looked at, hence NoMatch, while a changed nonce passes the header and spoils the
  // first chunk. Cutting at the chunk boundary leaves two valid chunks but no final one. The added
  // byte lengthens the short final chunk from 21 to 22 bytes, so its tag fails.
  std::vector<Case> cases = {
      {"version line", "age-encryption.org/v2" + file.substr(21), AgeFailure::Header},
      {"stanza body", rewrite(file.find('\n', file.find("-> X25519")) + 3), AgeFailure::NoMatch},
      {"mac", rewrite(mac_line + 6), AgeFailure::Mac},
      {"payload nonce", flip(payload + 3), AgeFailure::Payload},
      {"first chunk", flip(payload + 16 + 100), AgeFailure::Payload},
      {"last chunk", flip(file.size() - 1), AgeFailure::Payload},
      {"truncated at a chunk boundary", file.substr(0, payload + 16 + 2 * (kAgeChunkSize + 16)), AgeFailure::Payload},
      {"truncated inside a chunk", file.substr(0, file.size() - 3), AgeFailure::Payload},
      {"extended", file + "x", AgeFailure::Payload},
      {"no nonce", file.substr(0, payload + 7), AgeFailure::Header},
      {"crlf header",
       [&] {
         std::string f = file;
         // The version line is 21 characters long, so the carriage return lands just before its
         // line feed.
         f.insert(21, "\r");
         return f;
       }(),
       AgeFailure::Header},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(failure_of(decrypt(c.file, m_identity)), c.failure);
  }
}

TEST_F(AgeStreamTest, ReleasesOnlyAuthenticatedChunksBeforeAFailure) {
  std::string plain = random_text(2 * kAgeChunkSize + 5);
  std::string file = encrypt(plain, {&m_recipient});
  // The last byte belongs to the final chunk's tag, so the two full chunks before it still verify.
  file[file.size() - 1] = static_cast<char>(file[file.size() - 1] ^ 1);
  MemorySource source(file);
  auto reader = MUST(open_age_reader(source, std::vector<const AgeIdentity*>{&m_identity}));
  std::string got;
  std::vector<std::uint8_t> buf(kAgeChunkSize);
  Result<std::size_t> n = std::size_t{0};
  while ((n = reader->read(buf)) && *n > 0) got.append(reinterpret_cast<const char*>(buf.data()), *n);
  // The loop must have ended on an error; an ordinary end would leave n holding 0.
  ASSERT_FALSE(n);
  EXPECT_EQ(age_failure(n.error()), AgeFailure::Payload);
  // Exactly the two full chunks, 131,072 bytes, come out, and none of the five bytes of the
  // damaged one.
  EXPECT_TRUE(got == plain.substr(0, 2 * kAgeChunkSize));
  // The reader stays failed.
  EXPECT_FALSE(reader->read(buf));
}

TEST_F(AgeStreamTest, HeaderCanBeInspectedBeforeUnlocking) {
  ScryptRecipient pass("pw", 2);
  std::string file = encrypt("x", {&pass});
  MemorySource source(file);
  auto reader = MUST(AgeReader::open(source));
  ASSERT_EQ(reader->stanzas().size(), 1u);
  EXPECT_EQ(reader->stanzas()[0].type, "scrypt");
  // The arguments are the salt and then the work factor, readable here without the passphrase.
  EXPECT_EQ(reader->stanzas()[0].args[1], "2");
  std::vector<std::uint8_t> buf(8);
  // Reading is refused because unlock() has not run.
  EXPECT_FALSE(reader->read(buf));
}

TEST_F(AgeStreamTest, SinkFailuresPassThrough) {
  // Ten bytes do not even hold the version line, so create() itself fails with the sink's error.
  FailingSink header_fails(10);
  std::vector<const AgeRecipient*> list = {&m_recipient};
  auto w1 = AgeWriter::create(header_fails, list);
  ASSERT_FALSE(w1);
  EXPECT_EQ(w1.error().kind(), ErrorKind::StorageFull);

  // The limit leaves room for the header and nonce but not for a sealed chunk of 65,552 bytes.
  FailingSink chunk_fails(1000);
  auto w2 = MUST(AgeWriter::create(chunk_fails, list));
  // The extra byte matters: a chunk is sealed only when more data follows, so exactly one chunk
  // would stay buffered and the write would succeed.
  std::string big = random_text(kAgeChunkSize + 1);
  auto wrote = w2->write(as_bytes(big));
  ASSERT_FALSE(wrote);
  EXPECT_EQ(wrote.error().kind(), ErrorKind::StorageFull);
}

}  // namespace
}  // namespace moor::crypto
