/*
 * Reads a sitemap body into a list of URLs and picks the sitemap lines out of a robots.txt.
 * read_sitemap_document works in a fixed order: unpack gzip, decode to UTF-8, parse the XML,
 * refuse a document type declaration, check the root element, then collect locations. A fault in
 * the document as a whole is returned as an error, while a single location that does not parse is
 * left out. The namespace found on the root is the measure for the elements below it.
 */
#include "moor-core/web/sitemap/sitemap_document.h"

#include <zlib.h>

#include <array>
#include <optional>
#include <pugixml.hpp>

#include "moor-core/texts/web_texts.h"
#include "moor-core/web/links/body_decoding.h"
#include "moor-core/web/start_url.h"
#include "moor-core/web/white_space.h"

namespace moor::web {
namespace {

// zlib's codes in one place.
Error zlib_error(int code, const z_stream& stream) {
  // zlib may leave msg null; zError then supplies the general text for the code.
  std::string text = stream.msg != nullptr ? stream.msg : zError(code);
  return Error(ErrorKind::Message, "gzip: " + text);
}

// Drops the prefix: "sm:urlset" and "urlset" give the same name.
std::string_view local_name(std::string_view name) {
  std::size_t colon = name.find(':');
  return colon == std::string_view::npos ? name : name.substr(colon + 1);
}

// The namespace an element's name is in: the nearest xmlns declaration of its
// prefix (or the default one), or nothing.
std::optional<std::string> element_namespace(pugi::xml_node node) {
  std::string_view name = node.name();
  std::size_t colon = name.find(':');
  std::string attribute =
      colon == std::string_view::npos ? std::string("xmlns") : "xmlns:" + std::string(name.substr(0, colon));
  // Declarations are inherited, so the search climbs from the element to the root and the nearest
  // one wins.
  for (pugi::xml_node n = node; n && n.type() == pugi::node_element; n = n.parent()) {
    if (pugi::xml_attribute a = n.attribute(attribute.c_str())) {
      std::string value = a.value();
      // An empty xmlns value cancels an outer declaration, so the search ends here instead of
      // climbing on.
      if (value.empty()) return std::nullopt;
      return value;
    }
  }
  return std::nullopt;
}

std::string node_text(pugi::xml_node node) {
  std::string text;
  for (pugi::xml_node child : node.children()) {
    // Text and CDATA pieces are joined, as a URL may be split between them. Comments and nested
    // elements add nothing.
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) text += child.value();
  }
  return text;
}

}  // namespace

Result<std::string> inflate_sitemap_body(std::string_view body, std::size_t limit) {
  // The first two bytes, 1F 8B, mark gzip; neither the content type nor the file name is asked.
  // Other bodies come back unchanged, and `limit` applies to unpacked output.
  if (body.size() < 2 || static_cast<unsigned char>(body[0]) != 0x1F || static_cast<unsigned char>(body[1]) != 0x8B) {
    return std::string(body);
  }
  z_stream stream{};
  // Adding 16 to the window bits makes zlib expect a gzip header and trailer.
  int code = inflateInit2(&stream, 16 + MAX_WBITS);
  if (code != Z_OK) return zlib_error(code, stream);
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(body.data()));
  stream.avail_in = static_cast<uInt>(body.size());
  std::string out;
  std::array<char, 32768> buffer{};
  while (true) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer.data());
    stream.avail_out = buffer.size();
    code = inflate(&stream, Z_NO_FLUSH);
    // What this round produced is the buffer size less the room left: with 32000 bytes free, 768
    // are appended. This comes before the code is checked because the final round can carry data
    // too.
    out.append(buffer.data(), buffer.size() - stream.avail_out);
    // Tested after each round, so a small body that unpacks to a huge one is stopped at most one
    // buffer past the limit.
    if (out.size() > limit) {
      inflateEnd(&stream);
      return Error(texts::kResponseExceedsResourceSizeLimit);
    }
    if (code == Z_STREAM_END) break;
    if (code != Z_OK) {
      // The output buffer is empty at the start of a round, so Z_BUF_ERROR means that the input
      // ran out before the end of the stream. The error is built before inflateEnd because it
      // reads the stream.
      Error error =
          code == Z_BUF_ERROR ? Error(ErrorKind::Message, "gzip: unexpected end of data") : zlib_error(code, stream);
      inflateEnd(&stream);
      return error;
    }
  }
  inflateEnd(&stream);
  return out;
}

Result<SitemapDocument> read_sitemap_document(std::string_view body, std::string_view content_type) {
  std::string bytes = TRY(inflate_sitemap_body(body));
  std::string text = decode_body(bytes, content_type);
  pugi::xml_document xml;
  // pugixml drops document type declarations by default; parse_doctype keeps them in the tree so
  // that the loop below can find them.
  pugi::xml_parse_result parsed =
      xml.load_buffer(text.data(), text.size(), pugi::parse_default | pugi::parse_doctype, pugi::encoding_utf8);
  if (!parsed) {
    return Error(ErrorKind::Message,
                 std::string(parsed.description()) + " at offset " + std::to_string(parsed.offset));
  }
  for (pugi::xml_node node : xml.children()) {
    if (node.type() == pugi::node_doctype)
      return Error(ErrorKind::Message, "document type declarations are not allowed");
  }
  pugi::xml_node root = xml.document_element();
  std::optional<std::string> ns = root ? element_namespace(root) : std::nullopt;
  std::string_view root_name = local_name(root.name());
  // A root without a namespace is accepted as well as one in the sitemap namespace.
  bool namespace_ok = !ns || *ns == kSitemapNamespace;
  if (!root || !namespace_ok || (root_name != "sitemapindex" && root_name != "urlset")) {
    return Error(texts::kExpectedXmlSitemapOrSitemapIndex);
  }
  SitemapDocument document;
  document.kind = root_name == "sitemapindex" ? SitemapKind::Index : SitemapKind::UrlSet;
  std::string_view entry_name = document.kind == SitemapKind::Index ? "sitemap" : "url";
  for (pugi::xml_node entry : root.children()) {
    // Entries must match the root's namespace exactly, including having none, which leaves out
    // extension elements.
    if (entry.type() != pugi::node_element || local_name(entry.name()) != entry_name ||
        element_namespace(entry) != ns) {
      continue;
    }
    for (pugi::xml_node loc : entry.children()) {
      if (loc.type() != pugi::node_element || local_name(loc.name()) != "loc" || element_namespace(loc) != ns) {
        continue;
      }
      // The first matching "loc" settles the entry: the break follows even when its URL does not
      // parse.
      if (Result<Url> url = parse_start_url(node_text(loc))) document.locations.push_back(std::move(*url));
      break;
    }
  }
  return document;
}

// The returned views point into robots_text, which must stay alive while they are used.
std::vector<std::string_view> robots_sitemap_lines(std::string_view robots_text) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  while (start < robots_text.size()) {
    std::size_t end = robots_text.find('\n', start);
    std::string_view line = robots_text.substr(start, end == std::string_view::npos ? end : end - start);
    // Moved on before the line is examined, so the `continue` below cannot repeat a line.
    start = end == std::string_view::npos ? robots_text.size() : end + 1;
    if (line.ends_with('\r')) line.remove_suffix(1);
    // Cuts a trailing comment; without a "#" the whole line stays.
    line = line.substr(0, line.find('#'));
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos || !equals_ascii_nocase(trim_space(line.substr(0, colon)), "sitemap")) {
      continue;
    }
    out.push_back(line.substr(colon + 1));
  }
  return out;
}

}  // namespace moor::web
