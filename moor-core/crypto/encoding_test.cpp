#include <gtest/gtest.h>

#include "moor-core/crypto/age_x25519.h"
#include "moor-core/crypto/bech32.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/crypto/primitives.h"
#include "moor-core/crypto/sha256.h"

namespace moor::crypto {
namespace {

std::vector<std::uint8_t> bytes_of(std::string_view s) { return {s.begin(), s.end()}; }

TEST(Sha256Test, KnownDigestsInOneGoAndStreamed) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 h;
  h.update("ab");
  h.update("c");
  EXPECT_EQ(h.finish_hex(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  // finish() starts the hasher over.
  EXPECT_EQ(h.finish_hex(), sha256_hex(""));
}

TEST(HexTest, EncodesLowerCase) { EXPECT_EQ(hex_encode(bytes_of("\x01\xab\xff")), "01abff"); }

TEST(Base64Test, PaddedUnpaddedAndCanonical) {
  struct Case {
    std::string_view plain, padded, raw;
  } cases[] = {
      {"", "", ""}, {"f", "Zg==", "Zg"}, {"fo", "Zm8=", "Zm8"}, {"foo", "Zm9v", "Zm9v"}, {"\xfb\xff", "+/8=", "+/8"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.padded);
    EXPECT_EQ(base64_encode(bytes_of(c.plain)), c.padded);
    EXPECT_EQ(base64_encode(bytes_of(c.plain), false), c.raw);
    EXPECT_EQ(*base64_decode(c.padded), bytes_of(c.plain));
    EXPECT_EQ(*base64_decode(c.raw, false), bytes_of(c.plain));
  }
  EXPECT_FALSE(base64_decode("Zh", false));    // unused bits set: not canonical
  EXPECT_FALSE(base64_decode("Zg==", false));  // padding where none is allowed
  EXPECT_FALSE(base64_decode("Zg", true));     // padding missing
  EXPECT_FALSE(base64_decode("Z", false));
  EXPECT_FALSE(base64_decode("Zm 9", false));
  EXPECT_FALSE(base64_decode("Zm-_", false));  // URL alphabet
}

TEST(Bech32Test, AgeKeysRoundTripAndDamageIsRefused) {
  // The key pair of the public age test vectors.
  constexpr std::string_view kIdentity = "AGE-SECRET-KEY-1EGTZVFFV20835NWYV6270LXYVK2VKNX2MMDKWYKLMGR48UAWX40Q2P2LM0";
  auto identity = X25519Identity::parse(kIdentity);
  ASSERT_TRUE(identity);
  EXPECT_EQ(identity->to_string().view(), kIdentity);
  std::string lower;
  for (char c : kIdentity) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(X25519Identity::parse(lower));
  std::string recipient = identity->recipient().to_string();
  EXPECT_TRUE(recipient.starts_with("age1"));
  EXPECT_EQ(recipient.size(), 62u);
  auto parsed = X25519Recipient::parse(recipient);
  ASSERT_TRUE(parsed);
  EXPECT_EQ(parsed->public_key(), identity->recipient().public_key());

  std::string mixed(kIdentity);
  mixed[20] = static_cast<char>(std::tolower(static_cast<unsigned char>(mixed[20])));
  std::string bad_checksum(kIdentity);
  bad_checksum[40] = bad_checksum[40] == 'Q' ? 'P' : 'Q';
  for (std::string_view text : {std::string_view(mixed), std::string_view(bad_checksum), kIdentity.substr(0, 73),
                                std::string_view(recipient)}) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(X25519Identity::parse(text));
  }
  EXPECT_FALSE(X25519Recipient::parse(kIdentity));
  // BIP 173's own valid example decodes with its prefix.
  auto example = bech32_decode("A12UEL5L");
  ASSERT_TRUE(example);
  EXPECT_EQ(example->hrp, "a");
  EXPECT_TRUE(example->data.empty());
}

TEST(PrimitivesTest, HkdfAndHmacMatchTheirRfcVectors) {
  // RFC 5869 test case 1.
  auto ikm = std::vector<std::uint8_t>(22, 0x0b);
  auto salt = bytes_of(std::string_view("\x00\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c", 13));
  std::string info = std::string("\xf0\xf1\xf2\xf3\xf4\xf5\xf6\xf7\xf8\xf9", 10);
  std::vector<std::uint8_t> okm(42);
  ASSERT_TRUE(hkdf_sha256(ikm, salt, info, okm));
  EXPECT_EQ(hex_encode(okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf34007208d5b887185865");
  // RFC 4231 test case 2.
  auto mac = MUST(hmac_sha256(bytes_of("Jefe"), bytes_of("what do ya want for nothing?")));
  EXPECT_EQ(hex_encode(mac), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(PrimitivesTest, ScryptMatchesRfc7914) {
  // RFC 7914 section 12, third vector: N = 16384, r = 8, p = 1.
  std::vector<std::uint8_t> key(64);
  ASSERT_TRUE(scrypt("pleaseletmein", bytes_of("SodiumChloride"), 14, key));
  EXPECT_EQ(hex_encode(key),
            "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2"
            "d5432955613f0fcf62d49705242a9af9e61e85dc0d651e40dfcf017b45575887");
}

}  // namespace
}  // namespace moor::crypto
