#pragma once

// The document type declaration of an HTML page and the layout mode it puts
// the page in. A browser fixes the mode once, from the DOCTYPE token, when it
// starts parsing: no-quirks (standards), limited quirks or quirks. An offline
// copy must be read in the live page's mode, or its layout differs; so the
// copy's declaration is written from the token, by doctype_declaration, and
// a token read back from that text gives the same mode.
//
// Pure functions; any thread.

#include <optional>
#include <string>
#include <string_view>

namespace moor::web {

enum class DocumentMode { NoQuirks, LimitedQuirks, Quirks };

// A DOCTYPE token as the HTML tokenizer gives it. A missing identifier
// differs from an empty one: "-//W3C//DTD HTML 4.01 Transitional//EN" with an
// empty system identifier is limited quirks, without one quirks.
struct DoctypeToken {
  // ASCII letters in lower case; missing in "<!DOCTYPE>".
  std::optional<std::string> name;
  std::optional<std::string> public_id;
  std::optional<std::string> system_id;
  // Set by the tokenizer on a malformed declaration ("<!DOCTYPE html
  // lang=en>", "<!DOCTYPE html PUBLIC>", an identifier cut by ">").
  bool force_quirks = false;
  friend bool operator==(const DoctypeToken&, const DoctypeToken&) = default;
};

// Reads a DOCTYPE token as the HTML tokenizer does. `text` starts right after
// the nine characters "<!DOCTYPE" (in any case) and may run on to the end of
// the document; the token ends at the first ">" outside a quoted identifier,
// or at the end of `text`. Carriage returns read as line feeds and NUL as
// U+FFFD, as in the tokenizer's input.
[[nodiscard]] DoctypeToken read_doctype_token(std::string_view text);

// The mode the HTML standard's "initial" insertion mode gives a document
// whose first token is `doctype`; a document without one is in quirks mode.
[[nodiscard]] DocumentMode document_mode(const std::optional<DoctypeToken>& doctype);

// The declaration that read_doctype_token reads back as `doctype`, and so
// the same mode: "<!DOCTYPE html>" for an HTML5 one, identifiers in double
// quotes (single when the identifier holds a double quote), and a
// force-quirks token written malformed the way the tokenizer reads it
// ("<!DOCTYPE html PUBLIC>", or its last identifier cut by ">"). Characters
// a tokenizer's field cannot hold (">" anywhere, white space in the name,
// the second kind of quote in an identifier) are left out, so a field from
// elsewhere (a browser's DOM) can never end the declaration early.
[[nodiscard]] std::string doctype_declaration(const DoctypeToken& doctype);

}  // namespace moor::web
