// Runs the public age test vectors (testing/data/age-vectors, format in its
// FORMAT.md): each vector decrypts to the expected outcome, and the plaintext
// released before a failure matches the vector's payload digest.
#include <zlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "moor-core/crypto/age_error.h"
#include "moor-core/crypto/age_scrypt.h"
#include "moor-core/crypto/age_stream.h"
#include "moor-core/crypto/age_x25519.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/testing/temp_dir.h"

namespace moor::crypto {
namespace {

namespace fs = std::filesystem;

fs::path vector_dir() { return moor::testing::source_dir() / "testing/data/age-vectors"; }

// Directory order is unspecified, so the names are sorted to keep the test order stable. Names
// with a dot, such as FORMAT.md, are passed over: they are not vectors, and a dot would not be
// valid in the test names made from this list.
std::vector<std::string> vector_names() {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(vector_dir())) {
    std::string name = entry.path().filename().string();
    if (name.find('.') == std::string::npos) names.push_back(name);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// One parsed vector. The identity and passphrase keys may repeat, so each is a list, and a key
// that is absent leaves its field at the default.
struct Vector {
  std::string expect;
  std::string payload;
  std::vector<std::string> identities;
  std::vector<std::string> passphrases;
  bool armored = false;
  bool compressed = false;
  std::string file;
};

Vector load_vector(const std::string& name) {
  std::ifstream in(vector_dir() / name, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  std::string all = ss.str();
  Vector v;
  std::size_t pos = 0;
  while (true) {
    // The header ends at the first empty line. Everything after it is the age file itself, which
    // is binary and may hold newlines, so it is taken whole by position and never split.
    std::size_t nl = all.find('\n', pos);
    std::string line = all.substr(pos, nl - pos);
    pos = nl + 1;
    if (line.empty()) break;
    std::size_t colon = line.find(": ");
    std::string key = line.substr(0, colon);
    std::string value = line.substr(colon + 2);
    if (key == "expect") v.expect = value;
    if (key == "payload") v.payload = value;
    if (key == "identity") v.identities.push_back(value);
    if (key == "passphrase") v.passphrases.push_back(value);
    if (key == "armored") v.armored = value == "yes";
    if (key == "compressed") v.compressed = value == "zlib";
  }
  v.file = all.substr(pos);
  return v;
}

// Inflates through a fixed buffer until zlib stops returning Z_OK. Truncated or corrupt input ends
// the loop with another code than Z_STREAM_END, which fails the check below instead of looping on.
std::string inflate_all(const std::string& data) {
  z_stream zs{};
  EXPECT_EQ(inflateInit(&zs), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));  // NOLINT
  zs.avail_in = static_cast<uInt>(data.size());
  std::string out;
  char buf[65536];
  int rc = Z_OK;
  while (rc == Z_OK) {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    // avail_out is the space left over, so a round that leaves 65000 of the 65536 bytes free
    // appends 536.
    out.append(buf, sizeof buf - zs.avail_out);
  }
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

std::string outcome_name(const Result<void>& r) {
  if (r) return "success";
  auto failure = age_failure(r.error());
  // An error outside the age failures keeps its text, so the mismatch with the expected outcome
  // shows the cause.
  if (!failure) return "other error: " + r.error().text();
  switch (*failure) {
    case AgeFailure::Header:
    // A refused work factor counts as a header failure here, although AgeFailure keeps the two
    // apart.
    case AgeFailure::WorkFactor: return "header failure";
    case AgeFailure::NoMatch: return "no match";
    case AgeFailure::Mac: return "HMAC failure";
    case AgeFailure::Payload: return "payload failure";
  }
  return "?";
}

class AgeVectorTest : public ::testing::TestWithParam<std::string> {};

TEST_P(AgeVectorTest, DecryptsToTheExpectedOutcome) {
  const std::string& name = GetParam();
  if (name.starts_with("armor")) GTEST_SKIP() << "ASCII armor is not implemented";
  if (name.starts_with("hybrid")) GTEST_SKIP() << "hybrid (ML-KEM) recipients are not implemented";
  Vector v = load_vector(name);
  // An armored vector whose name escapes the prefix check above fails here rather than being read
  // as binary.
  ASSERT_FALSE(v.armored);
  std::string file = v.compressed ? inflate_all(v.file) : v.file;

  std::vector<X25519Identity> x25519;
  std::vector<ScryptIdentity> scrypt;
  for (const std::string& text : v.identities) {
    auto id = X25519Identity::parse(text);
    ASSERT_TRUE(id.has_value()) << text;
    x25519.push_back(std::move(*id));
  }
  for (const std::string& p : v.passphrases) scrypt.emplace_back(p);
  // Pointers are taken only after both lists are complete, since a later push_back could move the
  // elements and leave them dangling.
  std::vector<const AgeIdentity*> identities;
  for (const auto& id : x25519) identities.push_back(&id);
  for (const auto& id : scrypt) identities.push_back(&id);

  MemorySource source(file);
  Sha256 released;
  // A lambda returning Result lets TRY leave early on a failure, while the digest outside it keeps
  // what was read up to then.
  auto run = [&]() -> Result<void> {
    auto reader = TRY(open_age_reader(source, identities));
    std::vector<std::uint8_t> buf(10000);
    while (true) {
      std::size_t n = TRY(reader->read(buf));
      if (n == 0) return ok();
      released.update(std::span(buf).first(n));
    }
  };
  Result<void> result = run();
  EXPECT_EQ(outcome_name(result), v.expect);
  // The other outcomes fail before any plaintext is read, so they have no digest to compare.
  if (v.expect == "success" || v.expect == "payload failure") {
    EXPECT_EQ(released.finish_hex(), v.payload);
  }
}

// The directory is listed while tests are being registered, so it must be readable before any test
// starts. The file name serves as the test name.
INSTANTIATE_TEST_SUITE_P(Vectors, AgeVectorTest, ::testing::ValuesIn(vector_names()),
                         [](const auto& param_info) { return param_info.param; });

}  // namespace
}  // namespace moor::crypto
