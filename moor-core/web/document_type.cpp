/*
 * Reads the text of a DOCTYPE declaration into a token, derives the document's rendering mode from
 * such a token, and writes a token back as a declaration. The three functions share no state
 * beyond constant tables, and the token is all that passes between them. Its optional fields keep
 * an absent identifier apart from an empty one, a difference the mode depends on. The writer is
 * the counterpart of the reader: it has no way to spell the force-quirks flag directly, so it
 * leaves the declaration malformed in a way that makes the reader set the flag again.
 */
#include "moor-core/web/document_type.h"

#include <array>

#include "moor-core/web/white_space.h"

namespace moor::web {

namespace {

// U+FFFD in UTF-8, put in place of a NUL byte in a name or an identifier.
constexpr std::string_view kReplacementCharacter = "\xEF\xBF\xBD";

// Carriage return is not in the set: the reader turns it into a line feed before it asks, and
// doctype_declaration tests for it separately.
bool is_space(char c) { return c == '\t' || c == '\n' || c == '\f' || c == ' '; }

// Bytes outside A to Z, those of multi-byte UTF-8 characters included, pass unchanged.
char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool starts_with_nocase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equals_ascii_nocase(text.substr(0, prefix.size()), prefix);
}

// Public identifiers that put a page in quirks mode when they begin it.
constexpr std::array<std::string_view, 55> kQuirksPublicPrefixes = {
    "+//Silmaril//dtd html Pro v0r11 19970101//",
    "-//AS//DTD HTML 3.0 asWedit + extensions//",
    "-//AdvaSoft Ltd//DTD HTML 3.0 asWedit + extensions//",
    "-//IETF//DTD HTML 2.0 Level 1//",
    "-//IETF//DTD HTML 2.0 Level 2//",
    "-//IETF//DTD HTML 2.0 Strict Level 1//",
    "-//IETF//DTD HTML 2.0 Strict Level 2//",
    "-//IETF//DTD HTML 2.0 Strict//",
    "-//IETF//DTD HTML 2.0//",
    "-//IETF//DTD HTML 2.1E//",
    "-//IETF//DTD HTML 3.0//",
    "-//IETF//DTD HTML 3.2 Final//",
    "-//IETF//DTD HTML 3.2//",
    "-//IETF//DTD HTML 3//",
    "-//IETF//DTD HTML Level 0//",
    "-//IETF//DTD HTML Level 1//",
    "-//IETF//DTD HTML Level 2//",
    "-//IETF//DTD HTML Level 3//",
    "-//IETF//DTD HTML Strict Level 0//",
    "-//IETF//DTD HTML Strict Level 1//",
    "-//IETF//DTD HTML Strict Level 2//",
    "-//IETF//DTD HTML Strict Level 3//",
    "-//IETF//DTD HTML Strict//",
    "-//IETF//DTD HTML//",
    "-//Metrius//DTD Metrius Presentational//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 2.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 2.0 Tables//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML Strict//",
    "-//Microsoft//DTD Internet Explorer 3.0 HTML//",
    "-//Microsoft//DTD Internet Explorer 3.0 Tables//",
    "-//Netscape Comm. Corp.//DTD HTML//",
    "-//Netscape Comm. Corp.//DTD Strict HTML//",
    "-//O'Reilly and Associates//DTD HTML 2.0//",
    "-//O'Reilly and Associates//DTD HTML Extended 1.0//",
    "-//O'Reilly and Associates//DTD HTML Extended Relaxed 1.0//",
    "-//SQ//DTD HTML 2.0 HoTMetaL + extensions//",
    "-//SoftQuad Software//DTD HoTMetaL PRO 6.0::19990601::extensions to HTML 4.0//",
    "-//SoftQuad//DTD HoTMetaL PRO 4.0::19971010::extensions to HTML 4.0//",
    "-//Spyglass//DTD HTML 2.0 Extended//",
    "-//Sun Microsystems Corp.//DTD HotJava HTML//",
    "-//Sun Microsystems Corp.//DTD HotJava Strict HTML//",
    "-//W3C//DTD HTML 3 1995-03-24//",
    "-//W3C//DTD HTML 3.2 Draft//",
    "-//W3C//DTD HTML 3.2 Final//",
    "-//W3C//DTD HTML 3.2//",
    "-//W3C//DTD HTML 3.2S Draft//",
    "-//W3C//DTD HTML 4.0 Frameset//",
    "-//W3C//DTD HTML 4.0 Transitional//",
    "-//W3C//DTD HTML Experimental 19960712//",
    "-//W3C//DTD HTML Experimental 970421//",
    "-//W3C//DTD W3 HTML//",
    "-//W3O//DTD W3 HTML 3.0//",
    "-//WebTechs//DTD Mozilla HTML 2.0//",
    "-//WebTechs//DTD Mozilla HTML//",
};

// Public identifiers that put a page in quirks mode when they are the whole
// identifier.
constexpr std::array<std::string_view, 3> kQuirksPublicIds = {
    "-//W3O//DTD W3 HTML Strict 3.0//EN//",
    "-/W3C/DTD HTML 4.0 Transitional/EN",
    "HTML",
};

// Compared as a whole and without regard to case. It decides for quirks whatever the public
// identifier is.
constexpr std::string_view kQuirksSystemId = "http://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd";

// Limited quirks when they begin the public identifier.
constexpr std::array<std::string_view, 2> kLimitedQuirksPublicPrefixes = {
    "-//W3C//DTD XHTML 1.0 Frameset//",
    "-//W3C//DTD XHTML 1.0 Transitional//",
};

// Limited quirks with a system identifier (even an empty one), quirks without.
constexpr std::array<std::string_view, 2> kSystemDependentPublicPrefixes = {
    "-//W3C//DTD HTML 4.01 Frameset//",
    "-//W3C//DTD HTML 4.01 Transitional//",
};

// The array length is a template parameter so that tables of different sizes can share the
// function. An empty identifier matches nothing, because none of the prefixes is empty.
template <std::size_t N>
bool begins_with_any(std::string_view id, const std::array<std::string_view, N>& prefixes) {
  for (std::string_view prefix : prefixes) {
    if (starts_with_nocase(id, prefix)) return true;
  }
  return false;
}

// One identifier after its keyword: in double quotes, or single ones when it
// holds a double quote. `cut` leaves the closing quote out, so that ">" ends
// the identifier and sets the force-quirks flag.
void append_identifier(std::string& out, std::string_view id, bool cut) {
  // The identifier a"b is written as 'a"b'. If it holds both kinds of quote, its single quotes are
  // dropped below, as is ">", since either would end it early. Identifiers from read_doctype_token
  // lose nothing here: they hold neither ">" nor the quote that enclosed them.
  const char quote = id.find('"') == std::string_view::npos ? '"' : '\'';
  out += ' ';
  out += quote;
  for (char c : id) {
    if (c != '>' && c != quote) out += c;
  }
  if (!cut) out += quote;
}

}  // namespace

// The text has to start right after the word DOCTYPE. Reading stops at the ">" that ends the
// declaration, and what follows is ignored. For example, ' html PUBLIC "x">' gives the name html,
// the public identifier x, no system identifier and no force-quirks flag.
DoctypeToken read_doctype_token(std::string_view text) {
  // The tokenizer's DOCTYPE states. The ones that differ only in which parse
  // error they report are one state here: "DOCTYPE" and "before DOCTYPE
  // name", a keyword and the state before its identifier, "after DOCTYPE
  // public identifier" and "between DOCTYPE public and system identifiers".
  enum class State {
    BeforeName,
    Name,
    AfterName,
    BeforePublicId,
    PublicId,
    BetweenIds,
    BeforeSystemId,
    SystemId,
    AfterSystemId,
    Bogus
  };
  DoctypeToken token;
  State state = State::BeforeName;
  // The character that opened the current identifier. Only the same one closes it, so the other
  // kind of quote can be part of the text.
  char quote = 0;
  // The identifier is made present before its first character is read, so SYSTEM "" yields an
  // empty identifier and not an absent one.
  auto open_identifier = [&](std::optional<std::string>& id, char c, State next) {
    id.emplace();
    quote = c;
    state = next;
  };
  auto append_to_name = [&](char c) {
    if (c == '\0') {
      *token.name += kReplacementCharacter;
    } else {
      *token.name += ascii_lower(c);
    }
  };
  std::size_t i = 0;
  while (i < text.size()) {
    char c = text[i++];
    // CR LF and a lone CR both become one line feed, so the states below need not know about CR.
    if (c == '\r') {
      c = '\n';
      if (i < text.size() && text[i] == '\n') ++i;
    }
    switch (state) {
      case State::BeforeName:
        if (is_space(c)) break;
        if (c == '>') {
          token.force_quirks = true;
          return token;
        }
        // The name has to exist before append_to_name dereferences it.
        token.name.emplace();
        append_to_name(c);
        state = State::Name;
        break;
      case State::Name:
        if (is_space(c)) {
          state = State::AfterName;
        } else if (c == '>') {
          return token;
        } else {
          append_to_name(c);
        }
        break;
      case State::AfterName:
        if (is_space(c)) break;
        if (c == '>') return token;
        // i already points past c, so the keyword starts at i - 1, and adding 5 skips its other
        // five letters. White space after the keyword is optional: PUBLIC"x" is read as well.
        if (starts_with_nocase(text.substr(i - 1), "PUBLIC")) {
          i += 5;
          state = State::BeforePublicId;
        } else if (starts_with_nocase(text.substr(i - 1), "SYSTEM")) {
          i += 5;
          state = State::BeforeSystemId;
        } else {
          token.force_quirks = true;
          state = State::Bogus;
        }
        break;
      case State::BeforePublicId:
      case State::BeforeSystemId:
      case State::BetweenIds:
        if (is_space(c)) break;
        if (c == '"' || c == '\'') {
          open_identifier(state == State::BeforePublicId ? token.public_id : token.system_id, c,
                          state == State::BeforePublicId ? State::PublicId : State::SystemId);
          break;
        }
        if (c == '>') {
          // After a public identifier the system identifier may be left out, so ">" is a regular
          // end there. Straight after a keyword it means that the promised identifier never came.
          if (state != State::BetweenIds) token.force_quirks = true;
          return token;
        }
        token.force_quirks = true;
        state = State::Bogus;
        break;
      case State::PublicId:
      case State::SystemId: {
        std::optional<std::string>& id = state == State::PublicId ? token.public_id : token.system_id;
        if (c == quote) {
          state = state == State::PublicId ? State::BetweenIds : State::AfterSystemId;
        } else if (c == '>') {
          // A ">" ends the declaration even inside quotes: PUBLIC "ab> keeps ab as the public
          // identifier and sets the flag.
          token.force_quirks = true;
          return token;
        } else if (c == '\0') {
          *id += kReplacementCharacter;
        } else {
          *id += c;
        }
        break;
      }
      case State::AfterSystemId:
        if (is_space(c)) break;
        if (c == '>') return token;
        // Stray text after the system identifier does not set the flag, unlike the other ways into
        // Bogus.
        state = State::Bogus;
        break;
      case State::Bogus:
        if (c == '>') return token;
        break;
    }
  }
  // The document ended inside the declaration.
  if (state != State::Bogus) token.force_quirks = true;
  return token;
}

// The order of the checks matters: those for quirks come first, so a limited-quirks public
// identifier together with kQuirksSystemId still gives quirks.
DocumentMode document_mode(const std::optional<DoctypeToken>& doctype) {
  // The name is compared with regard to case, which relies on the reader having lowered it. An
  // absent name is unequal to "html" and gives quirks too.
  if (!doctype || doctype->force_quirks || doctype->name != "html") return DocumentMode::Quirks;
  const std::string_view public_id = doctype->public_id ? std::string_view(*doctype->public_id) : "";
  if (doctype->public_id) {
    for (std::string_view id : kQuirksPublicIds) {
      if (equals_ascii_nocase(public_id, id)) return DocumentMode::Quirks;
    }
    if (begins_with_any(public_id, kQuirksPublicPrefixes)) return DocumentMode::Quirks;
    // "-//W3C//DTD HTML 4.01 Transitional//EN" ends here when there is no system identifier. With
    // one, even an empty one, it goes on to the limited-quirks check below.
    if (!doctype->system_id && begins_with_any(public_id, kSystemDependentPublicPrefixes)) {
      return DocumentMode::Quirks;
    }
  }
  if (doctype->system_id && equals_ascii_nocase(*doctype->system_id, kQuirksSystemId)) return DocumentMode::Quirks;
  if (doctype->public_id && (begins_with_any(public_id, kLimitedQuirksPublicPrefixes) ||
                             (doctype->system_id && begins_with_any(public_id, kSystemDependentPublicPrefixes)))) {
    return DocumentMode::LimitedQuirks;
  }
  return DocumentMode::NoQuirks;
}

std::string doctype_declaration(const DoctypeToken& doctype) {
  std::string name;
  for (char c : doctype.name.value_or("")) {
    // White space or ">" would end the name when it is read back, so they are dropped: "HT ML>"
    // becomes html.
    if (!is_space(c) && c != '\r' && c != '>') name += ascii_lower(c);
  }
  // Without a name the tokenizer reads neither identifier, and sets the
  // force-quirks flag itself.
  if (name.empty()) return "<!DOCTYPE>";
  std::string out = "<!DOCTYPE ";
  out += name;
  if (doctype.public_id) {
    out += " PUBLIC";
    // Only the last identifier may stay open. With the flag set, a public identifier a and a
    // system identifier b become PUBLIC "a" "b>, where a has to be closed for b to be read at all.
    append_identifier(out, *doctype.public_id, doctype.force_quirks && !doctype.system_id);
    if (doctype.system_id) append_identifier(out, *doctype.system_id, doctype.force_quirks);
  } else if (doctype.system_id) {
    out += " SYSTEM";
    append_identifier(out, *doctype.system_id, doctype.force_quirks);
  } else if (doctype.force_quirks) {
    // With no identifier to leave open, a bare keyword does the job: in <!DOCTYPE html PUBLIC> the
    // reader meets ">" where an identifier should start, sets the flag and leaves both identifiers
    // absent.
    out += " PUBLIC";
  }
  out += '>';
  return out;
}

}  // namespace moor::web
