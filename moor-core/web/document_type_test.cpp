/*
 * Checks that reading a declaration, judging its mode and writing it back agree with one another.
 * The first test runs a table of page declarations through read_doctype_token, document_mode and
 * doctype_declaration, then gives the written text to the reader again and expects an equal token.
 * The second test skips the reader and hands the writer fields holding characters that could end
 * or split a declaration. The functions share no state, so the order of the rows does not matter.
 */
#include "moor-core/web/document_type.h"

#include <gtest/gtest.h>

#include <string>

namespace moor::web {
namespace {

// Each declaration as a page writes it (the text after "<!DOCTYPE"): the
// mode a browser gives the page, and the declaration written for its copy,
// which must read back as the same token.
TEST(DocumentTypeTest, EachDeclarationIsWrittenBackInItsOwnMode) {
  struct Case {
    const char* name;
    // A view rather than a C string, so that a row can hold a NUL.
    std::string_view after_keyword;
    DocumentMode mode;
    // The exact text expected, which may differ from the page's own in case, spacing and kind of
    // quote.
    std::string_view written;
  };
  using enum DocumentMode;
  // Several malformed inputs meet in one written form: an attribute after the name, a bare SYSTEM
  // and an early end each give the name html, no identifiers and force_quirks, so each is written
  // with a bare PUBLIC. The NUL row passes its length, 7, because a conversion from a C string
  // would stop after "ht".
  const Case cases[] = {
      {"HTML5", " html>", NoQuirks, "<!DOCTYPE html>"},
      {"HTML5 in capitals, no space before the name", "HTML >", NoQuirks, "<!DOCTYPE html>"},
      {"an attribute after the name", " html lang=\"en\">", Quirks, "<!DOCTYPE html PUBLIC>"},
      {"PUBLIC without an identifier", " html PUBLIC>", Quirks, "<!DOCTYPE html PUBLIC>"},
      {"SYSTEM without an identifier", " html SYSTEM>", Quirks, "<!DOCTYPE html PUBLIC>"},
      {"the page ends inside the declaration", " html", Quirks, "<!DOCTYPE html PUBLIC>"},
      {"no name", ">", Quirks, "<!DOCTYPE>"},
      {"a name other than html", " svg>", Quirks, "<!DOCTYPE svg>"},
      {"NUL in the name", std::string_view(" ht\0ml>", 7), Quirks, "<!DOCTYPE ht\xEF\xBF\xBDml>"},
      {"HTML 4.01 Transitional without a system identifier",
       " HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">", Quirks,
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\">"},
      {"HTML 4.01 Transitional with an empty system identifier",
       " HTML PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" ''>", LimitedQuirks,
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01 Transitional//EN\" \"\">"},
      {"HTML 4.01 Frameset with a system identifier, in lower case",
       " html public '-//w3c//dtd html 4.01 frameset//en'\n\"http://www.w3.org/TR/html4/frameset.dtd\">",
       LimitedQuirks,
       "<!DOCTYPE html PUBLIC \"-//w3c//dtd html 4.01 frameset//en\" \"http://www.w3.org/TR/html4/frameset.dtd\">"},
      {"XHTML 1.0 Transitional", " html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">", LimitedQuirks,
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD XHTML 1.0 Transitional//EN\">"},
      {"HTML 4.01 Strict", " html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">", NoQuirks,
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN\">"},
      {"a quirks prefix in another case", " html PUBLIC \"-//w3c//dtd html 3.2 final//en\">", Quirks,
       "<!DOCTYPE html PUBLIC \"-//w3c//dtd html 3.2 final//en\">"},
      {"the whole-identifier rule", " html PUBLIC \"html\">", Quirks, "<!DOCTYPE html PUBLIC \"html\">"},
      {"more than a whole-identifier entry", " html PUBLIC \"HTML 4\">", NoQuirks,
       "<!DOCTYPE html PUBLIC \"HTML 4\">"},
      {"the quirks system identifier", " html SYSTEM \"HTTP://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">",
       Quirks, "<!DOCTYPE html SYSTEM \"HTTP://www.ibm.com/data/dtd/v11/ibmxhtml1-transitional.dtd\">"},
      {"legacy-compat", " html SYSTEM 'about:legacy-compat'>", NoQuirks,
       "<!DOCTYPE html SYSTEM \"about:legacy-compat\">"},
      {"an identifier cut by >", " html PUBLIC \"-//W3C//DTD HTML 4.01//EN>", Quirks,
       "<!DOCTYPE html PUBLIC \"-//W3C//DTD HTML 4.01//EN>"},
      {"no quote before the system identifier", " html PUBLIC \"x\"x>", Quirks, "<!DOCTYPE html PUBLIC \"x>"},
      {"both identifiers, the second cut by >", " html PUBLIC \"a\" \"b>", Quirks,
       "<!DOCTYPE html PUBLIC \"a\" \"b>"},
      {"text after the system identifier", " html PUBLIC \"x\" 'y' z>", NoQuirks,
       "<!DOCTYPE html PUBLIC \"x\" \"y\">"},
      {"identifiers holding quotes", " html PUBLIC 'a\"b' \"c'd\">", NoQuirks,
       "<!DOCTYPE html PUBLIC 'a\"b' \"c'd\">"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const DoctypeToken token = read_doctype_token(c.after_keyword);
    EXPECT_EQ(document_mode(token), c.mode);
    const std::string written = doctype_declaration(token);
    EXPECT_EQ(written, c.written);
    // Stops the test on failure, since substr(9) below throws on a text shorter than the keyword.
    ASSERT_TRUE(written.starts_with("<!DOCTYPE"));
    // Whole tokens are compared, so a lost identifier fails here even when the mode happens to
    // stay the same.
    EXPECT_EQ(read_doctype_token(std::string_view(written).substr(9)), token);
  }
  EXPECT_EQ(document_mode(std::nullopt), DocumentMode::Quirks);
}

// Fields that do not come from a tokenizer (a browser's DOM) cannot end the
// declaration early.
TEST(DocumentTypeTest, FieldsFromElsewhereStayInsideTheDeclaration) {
  // The name loses its space and bracket and becomes html. The public identifier loses its
  // bracket, takes single quotes because it holds a double one, and so must lose its own single
  // quote.
  EXPECT_EQ(doctype_declaration(DoctypeToken{"HT ML>", "a>\"b'", "<c>", false}),
            "<!DOCTYPE html PUBLIC 'a\"b' \"<c\">");
  // An empty name leaves nothing for an identifier to follow, so "x" is not written either.
  EXPECT_EQ(doctype_declaration(DoctypeToken{"", "x", {}, false}), "<!DOCTYPE>");
}

}  // namespace
}  // namespace moor::web
