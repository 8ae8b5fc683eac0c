/*
 * Parses, writes and authenticates the text header in front of an age payload. Parsing pulls lines
 * through AgeInput and gathers the exact bytes read into mac_input, because the MAC can be checked
 * only later, once an identity has yielded the file key. Encoding builds the same text from
 * stanzas and computes the MAC at the same cut-off point, so both directions must agree byte for
 * byte. After the header, the same AgeInput has to be used for the payload, since it may already
 * hold some of it.
 */
#include "moor-core/crypto/age_header.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <cstring>

#include "moor-core/crypto/age_error.h"
#include "moor-core/crypto/age_wrap.h"
#include "moor-core/crypto/encoding.h"
#include "moor-core/crypto/primitives.h"

namespace moor::crypto {

namespace {

constexpr std::size_t kBodyColumns = 64;
constexpr std::size_t kReadBlock = 8 * 1024;

// The range 33 to 126 leaves out the space, which separates arguments, as well as control and
// non-ASCII bytes.
bool is_argument(std::string_view arg) {
  return !arg.empty() && std::all_of(arg.begin(), arg.end(), [](char c) { return c >= 33 && c <= 126; });
}

bool is_base64_char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

// The "header" label sets this key apart from the payload key, which is derived from the same file
// key with another label.
Result<SecretBuffer> header_mac_key(const SecretBuffer& file_key) {
  SecretBuffer key = SecretBuffer::zeros(32);
  TRY(hkdf_sha256(file_key.span(), {}, "header", key.mutable_span()));
  return key;
}

Result<Bytes32> compute_mac(std::string_view mac_input, const SecretBuffer& file_key) {
  SecretBuffer key = TRY(header_mac_key(file_key));
  return hmac_sha256(key.span(), as_bytes(mac_input));
}

// Reads one stanza after its "-> " line; appends the lines it consumed.
Result<AgeStanza> read_stanza(AgeInput& input, std::string_view first, std::string& raw) {
  AgeStanza stanza;
  std::string_view rest = first.substr(3);
  while (true) {
    std::size_t space = rest.find(' ');
    std::string_view arg = rest.substr(0, space);
    // Two spaces in a row or a trailing space yield an empty argument, which is refused here.
    if (!is_argument(arg)) return age_error(AgeFailure::Header);
    // The first word becomes the type. It cannot be empty after the check above, so the later
    // words go to args.
    if (stanza.type.empty() && stanza.args.empty()) {
      stanza.type = arg;
    } else {
      stanza.args.emplace_back(arg);
    }
    if (space == std::string_view::npos) break;
    rest = rest.substr(space + 1);
  }
  std::string encoded;
  while (true) {
    auto line = TRY(input.line(kAgeMaxHeaderLine));
    if (!line || line->size() > kBodyColumns) return age_error(AgeFailure::Header);
    if (!std::all_of(line->begin(), line->end(), is_base64_char)) return age_error(AgeFailure::Header);
    raw += *line;
    raw += '\n';
    // raw already holds the whole header so far, so the limit covers all stanzas together.
    // Checking it per line stops a body that never ends.
    if (raw.size() > kAgeMaxHeaderSize) return age_error(AgeFailure::Header);
    encoded += *line;
    // Only a line under 64 columns ends the body. A 32-byte body is 43 characters on one line; a
    // 48-byte body is exactly 64 characters and needs an empty line after it.
    if (line->size() < kBodyColumns) break;
  }
  auto body = base64_decode(encoded, false);
  if (!body) return age_error(AgeFailure::Header);
  stanza.body = std::move(*body);
  return stanza;
}

}  // namespace

Result<std::optional<std::string>> AgeInput::line(std::size_t max) {
  while (true) {
    auto begin = m_buf.begin() + static_cast<std::ptrdiff_t>(m_pos);
    auto nl = std::find(begin, m_buf.end(), '\n');
    if (nl != m_buf.end()) {
      // A line of exactly max bytes is accepted, one byte more is refused.
      if (static_cast<std::size_t>(nl - begin) > max) return std::optional<std::string>();
      std::string out(begin, nl);
      m_pos += out.size() + 1;
      return std::optional<std::string>(std::move(out));
    }
    // With no line feed among more than max buffered bytes, the line is already too long, so
    // reading stops here.
    if (m_buf.size() - m_pos > max) return std::optional<std::string>();
    // Dropping the consumed bytes first keeps the buffer within max plus one read block. It also
    // invalidates begin, which the next pass computes again.
    m_buf.erase(m_buf.begin(), begin);
    m_pos = 0;
    std::size_t old = m_buf.size();
    m_buf.resize(old + kReadBlock);
    std::size_t n = TRY(m_source->read(std::span(m_buf).subspan(old)));
    m_buf.resize(old + n);
    // Data that ends without a line feed is no line, even when some bytes are left in the buffer.
    if (n == 0) return std::optional<std::string>();
  }
}

Result<std::size_t> AgeInput::read(std::span<std::uint8_t> out) {
  // line() reads in blocks and may have taken payload bytes along with the header; they must come
  // out before the source is asked for more.
  if (m_pos < m_buf.size()) {
    std::size_t n = std::min(out.size(), m_buf.size() - m_pos);
    std::memcpy(out.data(), m_buf.data() + m_pos, n);
    m_pos += n;
    if (m_pos == m_buf.size()) {
      m_buf.clear();
      m_buf.shrink_to_fit();
      m_pos = 0;
    }
    return n;
  }
  return m_source->read(out);
}

Result<AgeHeader> read_age_header(AgeInput& input) {
  AgeHeader header;
  auto version = TRY(input.line(kAgeMaxHeaderLine));
  if (!version || *version != kAgeVersionLine) return age_error(AgeFailure::Header);
  // line() strips the line feed, but the MAC covers it, so it is put back.
  header.mac_input = *version + "\n";
  while (true) {
    auto line = TRY(input.line(kAgeMaxHeaderLine));
    if (!line) return age_error(AgeFailure::Header);
    if (line->starts_with("-> ")) {
      header.mac_input += *line + "\n";
      header.stanzas.push_back(TRY(read_stanza(input, *line, header.mac_input)));
      if (header.mac_input.size() > kAgeMaxHeaderSize) return age_error(AgeFailure::Header);
      continue;
    }
    if (!line->starts_with("--- ")) return age_error(AgeFailure::Header);
    auto mac = decode_fixed_base64(std::string_view(*line).substr(4), 32);
    if (!mac) return age_error(AgeFailure::Header);
    std::copy(mac->begin(), mac->end(), header.mac.begin());
    // The MAC input stops right after the three dashes, without the space that follows them, as in
    // encode_age_header.
    header.mac_input += "---";
    break;
  }
  bool has_scrypt = std::any_of(header.stanzas.begin(), header.stanzas.end(),
                                [](const AgeStanza& s) { return s.type == "scrypt"; });
  if (header.stanzas.empty() || (has_scrypt && header.stanzas.size() != 1)) return age_error(AgeFailure::Header);
  return header;
}

Result<std::string> encode_age_header(std::span<const AgeStanza> stanzas, const SecretBuffer& file_key) {
  std::string out(kAgeVersionLine);
  out += '\n';
  for (const AgeStanza& stanza : stanzas) {
    out += "-> ";
    out += stanza.type;
    for (const std::string& arg : stanza.args) {
      out += ' ';
      out += arg;
    }
    out += '\n';
    std::string body = base64_encode(stanza.body, false);
    std::size_t at = 0;
    // Full 64-column lines, then a shorter (possibly empty) closing line.
    while (body.size() - at >= kBodyColumns) {
      out.append(body, at, kBodyColumns);
      out += '\n';
      at += kBodyColumns;
    }
    out.append(body, at);
    out += '\n';
  }
  out += "---";
  // The MAC is taken while out ends in "---"; the space, the MAC and the line feed are added
  // afterwards.
  Bytes32 mac = TRY(compute_mac(out, file_key));
  out += ' ';
  out += base64_encode(mac, false);
  out += '\n';
  return out;
}

Result<void> verify_age_header_mac(const AgeHeader& header, const SecretBuffer& file_key) {
  Bytes32 mac = TRY(compute_mac(header.mac_input, file_key));
  // CRYPTO_memcmp takes the same time wherever the bytes differ, so timing does not tell how much
  // of a forged MAC matches.
  if (CRYPTO_memcmp(mac.data(), header.mac.data(), mac.size()) != 0) return age_error(AgeFailure::Mac);
  return ok();
}

}  // namespace moor::crypto
