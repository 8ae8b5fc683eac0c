/*
 * Converts a downloaded body of declared or marked encoding into UTF-8 text. decode_body picks the
 * encoding: a byte order mark beats the charset of the content type, which beats a page's meta
 * charset, and UTF-8 is the fallback. Labels are mapped through one static table to an encoding
 * name, and that name selects either the code here or an ICU converter. ICU output passes in
 * chunks through Utf16Sink, which joins surrogate pairs and writes UTF-8. Bad input yields
 * replacement characters rather than an error, so callers get no sign of failure.
 */
#include "moor-core/web/links/body_decoding.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/ucnv_err.h>

#include <array>
#include <memory>

#include "moor-core/web/links/html_document.h"
#include "moor-core/web/scope/content_type.h"
#include "moor-core/web/scope/utf8_lossy.h"
#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

// One row of the label table. Several rows may share a converter: GBK is decoded by gb18030, and
// ISO-8859-8-I by the same converter as ISO-8859-8. A row with an empty icu needs its own branch
// in decode_with, which otherwise passes that name to ICU.
struct Encoding {
  std::string_view name;  // the Encoding Standard's name
  std::string_view icu;   // the converter that decodes it ("" for ours)
  std::initializer_list<std::string_view> labels;
};

// The label table of the WHATWG Encoding Standard.
const std::array<Encoding, 40>& encodings() {
  // Built on the first call and kept until the program ends, so pointers to rows and views of
  // their names stay valid after the lookups return. The array size is fixed at 40 and must grow
  // with a new row.
  static const std::array<Encoding, 40> table{{
      {"UTF-8", "", {"unicode-1-1-utf-8", "unicode11utf8", "unicode20utf8", "utf-8", "utf8", "x-unicode20utf8"}},
      {"IBM866", "ibm-866", {"866", "cp866", "csibm866", "ibm866"}},
      {"ISO-8859-2",
       "ISO-8859-2",
       {"csisolatin2", "iso-8859-2", "iso-ir-101", "iso8859-2", "iso88592", "iso_8859-2", "iso_8859-2:1987", "l2",
        "latin2"}},
      {"ISO-8859-3",
       "ISO-8859-3",
       {"csisolatin3", "iso-8859-3", "iso-ir-109", "iso8859-3", "iso88593", "iso_8859-3", "iso_8859-3:1988", "l3",
        "latin3"}},
      {"ISO-8859-4",
       "ISO-8859-4",
       {"csisolatin4", "iso-8859-4", "iso-ir-110", "iso8859-4", "iso88594", "iso_8859-4", "iso_8859-4:1988", "l4",
        "latin4"}},
      {"ISO-8859-5",
       "ISO-8859-5",
       {"csisolatincyrillic", "cyrillic", "iso-8859-5", "iso-ir-144", "iso8859-5", "iso88595", "iso_8859-5",
        "iso_8859-5:1988"}},
      {"ISO-8859-6",
       "ISO-8859-6",
       {"arabic", "asmo-708", "csiso88596e", "csiso88596i", "csisolatinarabic", "ecma-114", "iso-8859-6",
        "iso-8859-6-e", "iso-8859-6-i", "iso-ir-127", "iso8859-6", "iso88596", "iso_8859-6", "iso_8859-6:1987"}},
      {"ISO-8859-7",
       "ISO-8859-7",
       {"csisolatingreek", "ecma-118", "elot_928", "greek", "greek8", "iso-8859-7", "iso-ir-126", "iso8859-7",
        "iso88597", "iso_8859-7", "iso_8859-7:1987", "sun_eu_greek"}},
      {"ISO-8859-8",
       "ISO-8859-8",
       {"csiso88598e", "csisolatinhebrew", "hebrew", "iso-8859-8", "iso-8859-8-e", "iso-ir-138", "iso8859-8",
        "iso88598", "iso_8859-8", "iso_8859-8:1988", "visual"}},
      {"ISO-8859-8-I", "ISO-8859-8", {"csiso88598i", "iso-8859-8-i", "logical"}},
      {"ISO-8859-10",
       "ISO-8859-10",
       {"csisolatin6", "iso-8859-10", "iso-ir-157", "iso8859-10", "iso885910", "l6", "latin6"}},
      {"ISO-8859-13", "ISO-8859-13", {"iso-8859-13", "iso8859-13", "iso885913"}},
      {"ISO-8859-14", "ISO-8859-14", {"iso-8859-14", "iso8859-14", "iso885914"}},
      {"ISO-8859-15", "ISO-8859-15", {"csisolatin9", "iso-8859-15", "iso8859-15", "iso885915", "iso_8859-15", "l9"}},
      {"ISO-8859-16", "ISO-8859-16", {"iso-8859-16"}},
      {"KOI8-R", "KOI8-R", {"cskoi8r", "koi", "koi8", "koi8-r", "koi8_r"}},
      {"KOI8-U", "KOI8-U", {"koi8-ru", "koi8-u"}},
      {"macintosh", "macintosh", {"csmacintosh", "mac", "macintosh", "x-mac-roman"}},
      {"windows-874", "windows-874", {"dos-874", "iso-8859-11", "iso8859-11", "iso885911", "tis-620", "windows-874"}},
      {"windows-1250", "windows-1250", {"cp1250", "windows-1250", "x-cp1250"}},
      {"windows-1251", "windows-1251", {"cp1251", "windows-1251", "x-cp1251"}},
      {"windows-1252",
       "windows-1252",
       {"ansi_x3.4-1968", "ascii", "cp1252", "cp819", "csisolatin1", "ibm819", "iso-8859-1", "iso-ir-100",
        "iso8859-1", "iso88591", "iso_8859-1", "iso_8859-1:1987", "l1", "latin1", "us-ascii", "windows-1252",
        "x-cp1252"}},
      {"windows-1253", "windows-1253", {"cp1253", "windows-1253", "x-cp1253"}},
      {"windows-1254",
       "windows-1254",
       {"cp1254", "csisolatin5", "iso-8859-9", "iso-ir-148", "iso8859-9", "iso88599", "iso_8859-9", "iso_8859-9:1989",
        "l5", "latin5", "windows-1254", "x-cp1254"}},
      {"windows-1255", "windows-1255", {"cp1255", "windows-1255", "x-cp1255"}},
      {"windows-1256", "windows-1256", {"cp1256", "windows-1256", "x-cp1256"}},
      {"windows-1257", "windows-1257", {"cp1257", "windows-1257", "x-cp1257"}},
      {"windows-1258", "windows-1258", {"cp1258", "windows-1258", "x-cp1258"}},
      {"x-mac-cyrillic", "x-mac-cyrillic", {"x-mac-cyrillic", "x-mac-ukrainian"}},
      {"GBK",
       "gb18030",
       {"chinese", "csgb2312", "csiso58gb231280", "gb2312", "gb_2312", "gb_2312-80", "gbk", "iso-ir-58", "x-gbk"}},
      {"gb18030", "gb18030", {"gb18030"}},
      {"Big5", "Big5-HKSCS", {"big5", "big5-hkscs", "cn-big5", "csbig5", "x-x-big5"}},
      {"EUC-JP", "EUC-JP", {"cseucpkdfmtjapanese", "euc-jp", "x-euc-jp"}},
      {"ISO-2022-JP", "ISO-2022-JP", {"csiso2022jp", "iso-2022-jp"}},
      {"Shift_JIS",
       "windows-31j",
       {"csshiftjis", "ms932", "ms_kanji", "shift-jis", "shift_jis", "sjis", "windows-31j", "x-sjis"}},
      {"EUC-KR",
       "windows-949",
       {"cseuckr", "csksc56011987", "euc-kr", "iso-ir-149", "korean", "ks_c_5601-1987", "ks_c_5601-1989", "ksc5601",
        "ksc_5601", "windows-949"}},
      {"replacement",
       "",
       {"csiso2022kr", "hz-gb-2312", "iso-2022-cn", "iso-2022-cn-ext", "iso-2022-kr", "replacement"}},
      {"UTF-16BE", "UTF-16BE", {"unicodefffe", "utf-16be"}},
      {"UTF-16LE",
       "UTF-16LE",
       {"csunicode", "iso-10646-ucs-2", "ucs-2", "unicode", "unicodefeff", "utf-16", "utf-16le"}},
      {"x-user-defined", "", {"x-user-defined"}},
  }};
  return table;
}

// Matches the table's name exactly, not a label. An empty name, which encoding_for_label returns
// for an unknown label, matches no row and gives null.
const Encoding* find_encoding(std::string_view name) {
  for (const Encoding& e : encodings()) {
    if (e.name == name) return &e;
  }
  return nullptr;
}

// Writes one code point as one to four bytes; U+20AC becomes E2 82 AC. Surrogates are not filtered
// here, so callers must not pass them: Utf16Sink replaces unpaired ones first.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Every malformed or unmapped sequence becomes one U+FFFD, also in the
// legacy single-byte converters whose own substitute would be U+001A.
void substitute_replacement(const void* /*context*/, UConverterToUnicodeArgs* args, const char* /*bytes*/,
                            int32_t /*length*/, UConverterCallbackReason reason, UErrorCode* status) {
  if (reason > UCNV_IRREGULAR) return;  // reset, close, clone: nothing to write
  *status = U_ZERO_ERROR;
  // Clearing the status marks the bad sequence as handled. Left set, it would make ICU stop the
  // conversion at the first error.
  const UChar replacement = 0xFFFD;
  ucnv_cbToUWriteUChars(args, &replacement, 1, 0, status);
}

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};

// UTF-16 code units to UTF-8, carrying a lead surrogate across chunks;
// unpaired surrogates become U+FFFD.
class Utf16Sink {
 public:
  explicit Utf16Sink(std::string& out) : m_out(out) {}
  void put(const UChar* units, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
      char32_t u = units[i];
      // A lead surrogate is waiting from the previous unit, possibly from an earlier put. It is
      // cleared first, so each lead is used once.
      if (m_lead != 0) {
        char32_t lead = m_lead;
        m_lead = 0;
        if (u >= 0xDC00 && u <= 0xDFFF) {
          // For example D83D followed by DE00 gives 10000 + F400 + 200 = 1F600 in hexadecimal.
          append_utf8(m_out, 0x10000 + ((lead - 0xD800) << 10) + (u - 0xDC00));
          continue;
        }
        // The waiting lead had no partner. The current unit is still handled below, so D83D
        // followed by 0041 gives U+FFFD and then "A".
        append_utf8(m_out, 0xFFFD);
      }
      if (u >= 0xD800 && u <= 0xDBFF) {
        // Held back until the next unit, since its partner may be the first unit of the next
        // chunk.
        m_lead = u;
      } else if (u >= 0xDC00 && u <= 0xDFFF) {
        append_utf8(m_out, 0xFFFD);
      } else {
        append_utf8(m_out, u);
      }
    }
  }
  // Must be called after the last put; otherwise a lead surrogate at the very end would vanish
  // without a replacement character.
  void finish() {
    if (m_lead != 0) append_utf8(m_out, 0xFFFD);
    m_lead = 0;
  }

 private:
  // The caller's string is written in place and must outlive the sink.
  std::string& m_out;
  // Zero means that no lead is waiting; real leads lie between D800 and DBFF.
  char32_t m_lead = 0;
};

std::string decode_with_icu(std::string_view bytes, const char* converter_name) {
  UErrorCode status = U_ZERO_ERROR;
  std::unique_ptr<UConverter, ConverterCloser> converter(ucnv_open(converter_name, &status));
  // When ICU has no such converter, the body is read as UTF-8 instead of being lost.
  if (U_FAILURE(status) || !converter) return utf8_lossy(bytes);
  ucnv_setToUCallBack(converter.get(), &substitute_replacement, nullptr, nullptr, nullptr, &status);
  std::string out;
  out.reserve(bytes.size());
  Utf16Sink sink(out);
  std::array<UChar, 16384> buffer{};
  const char* source = bytes.data();
  const char* source_end = bytes.data() + bytes.size();
  while (true) {
    UChar* target = buffer.data();
    // ICU functions return at once when handed a failed status, so the overflow of the previous
    // round has to be cleared before the next call.
    status = U_ZERO_ERROR;
    // The call advances source, so the next round resumes where this one stopped. Flush is true
    // because the whole input is present, which makes a sequence cut off at the end count as
    // malformed instead of being kept for more bytes.
    ucnv_toUnicode(converter.get(), &target, buffer.data() + buffer.size(), &source, source_end, nullptr, true,
                   &status);
    sink.put(buffer.data(), static_cast<std::size_t>(target - buffer.data()));
    // Overflow only means that the 16384-unit buffer filled up with output still to come. Success
    // or another error ends the loop, keeping the text decoded so far.
    if (status != U_BUFFER_OVERFLOW_ERROR) break;
  }
  sink.finish();
  return out;
}

std::string decode_with(const Encoding& encoding, std::string_view bytes) {
  if (encoding.name == "UTF-8") return utf8_lossy(bytes);
  // The whole body collapses into a single U+FFFD, whatever its length; its bytes are not
  // interpreted.
  if (encoding.name == "replacement") return bytes.empty() ? "" : "\xEF\xBF\xBD";
  if (encoding.name == "x-user-defined") {
    std::string out;
    for (char c : bytes) {
      auto b = static_cast<unsigned char>(c);
      // Bytes from 80 up move into the private use area: 80 becomes U+F780 and FF becomes U+F7FF.
      append_utf8(out, b < 0x80 ? b : 0xF780 + b - 0x80);
    }
    return out;
  }
  // ICU expects a terminated string, which a string_view does not promise; the temporary copy
  // lives until the call returns.
  return decode_with_icu(bytes, std::string(encoding.icu).c_str());
}

// The charset of the first meta[charset] of a page read as UTF-8.
std::optional<std::string> meta_charset(std::string_view body) {
  std::string text = utf8_lossy(body);
  std::optional<std::string> charset;
  HtmlDocument document(text);
  document.for_each_element([&charset](const HtmlElement& e) {
    if (e.name() != "meta") return true;
    if (auto value = e.attribute("charset")) {
      // Copied into an own string, so the result does not depend on the parsed document, which
      // ends with this function.
      charset = std::string(*value);
      return false;
    }
    return true;
  });
  return charset;
}

}  // namespace

// Ignores surrounding ASCII space and letter case, so " Latin1 " gives "windows-1252". An unknown
// label gives an empty view.
std::string_view encoding_for_label(std::string_view label) {
  label = trim_ascii_space(label);
  for (const Encoding& e : encodings()) {
    for (std::string_view known : e.labels) {
      if (equals_ascii_nocase(known, label)) return e.name;
    }
  }
  return {};
}

std::optional<std::string_view> content_type_charset(std::string_view content_type) {
  std::size_t start = content_type.find(';');
  while (start != std::string_view::npos) {
    std::size_t end = content_type.find(';', start + 1);
    std::string_view piece = content_type.substr(start + 1, end == std::string_view::npos ? end : end - start - 1);
    // Advanced before the tests below, so that their continue moves on to the next parameter;
    // after the last one start is npos and the loop ends.
    start = end;
    std::size_t eq = piece.find('=');
    if (eq == std::string_view::npos || !equals_ascii_nocase(trim_space(piece.substr(0, eq)), "charset")) continue;
    std::string_view value = trim_space(piece.substr(eq + 1));
    while (!value.empty() && (value.front() == '"' || value.front() == '\'')) value.remove_prefix(1);
    while (!value.empty() && (value.back() == '"' || value.back() == '\'')) value.remove_suffix(1);
    // A view into content_type, valid only as long as that text. It may be empty, which still
    // counts as a charset being present.
    return value;
  }
  return std::nullopt;
}

std::string decode_body(std::string_view body, std::string_view content_type) {
  const Encoding* encoding = find_encoding("UTF-8");
  // A charset in the content type rules out the meta lookup even when its label is unknown; such a
  // body stays UTF-8 unless a byte order mark says otherwise.
  if (auto label = content_type_charset(content_type)) {
    if (const Encoding* named = find_encoding(encoding_for_label(*label))) encoding = named;
  } else if (is_html_content_type(content_type)) {
    if (auto meta = meta_charset(body)) {
      if (const Encoding* named = find_encoding(encoding_for_label(*meta))) encoding = named;
    }
  }
  // The mark is removed as well as obeyed, so it does not appear as U+FEFF in the text. The bytes
  // FF FE 41 00 decode to "A", whatever charset was declared.
  if (body.size() >= 3 && body.starts_with("\xEF\xBB\xBF")) {
    encoding = find_encoding("UTF-8");
    body.remove_prefix(3);
  } else if (body.starts_with("\xFF\xFE")) {
    encoding = find_encoding("UTF-16LE");
    body.remove_prefix(2);
  } else if (body.starts_with("\xFE\xFF")) {
    encoding = find_encoding("UTF-16BE");
    body.remove_prefix(2);
  }
  // The pointer is not null here: it starts at the UTF-8 row, and the lookups by label replace it
  // only when they find a row.
  return decode_with(*encoding, body);
}

}  // namespace moor::web
