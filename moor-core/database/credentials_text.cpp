/*
 * Turns database settings and a password into the text a database client reads them from, and
 * removes that password from other text. Two append helpers hold the escaping rules, one for each
 * format. Both the builder and the redactor go through them, so a change to an escape reaches the
 * written file and the search for leaked copies together.
 */
#include "moor-core/database/credentials_text.h"

#include <fmt/format.h>

#include "moor-core/texts/app_texts.h"
#include "moor-core/texts/database_texts.h"

namespace moor::database {

namespace {

// Appends the pgpass form of a field: backslashes doubled, then colons
// preceded by a backslash.
void append_pgpass_field(SecretBuffer& out, std::string_view value) {
  for (char c : value) {
    if (c == '\\') {
      out.append("\\\\");
    } else if (c == ':') {
      out.append("\\:");
    } else {
      out.push_back(c);
    }
  }
}

// Escaping line feeds and carriage returns keeps the value on one line, so it cannot begin another
// option.
void append_option_value(SecretBuffer& out, std::string_view value) {
  out.push_back('"');
  for (char c : value) {
    switch (c) {
      case '\\': out.append("\\\\"); break;
      case '"': out.append("\\\""); break;
      case '\n': out.append("\\n"); break;
      case '\r': out.append("\\r"); break;
      case '\t': out.append("\\t"); break;
      default: out.push_back(c);
    }
  }
  out.push_back('"');
}

void replace_all(std::string& text, std::string_view form, std::string_view marker) {
  // An empty form would match at every position without moving from, and the loop would not end.
  if (form.empty()) return;
  std::string out;
  std::size_t from = 0;
  for (std::size_t at = text.find(form); at != std::string::npos; at = text.find(form, from)) {
    out.append(text, from, at - from);
    out.append(marker);
    // The search goes on behind the match in the original text, so markers are not searched and
    // matches do not overlap: aaaa with the form aa gives two markers.
    from = at + form.size();
  }
  if (from == 0) return;
  out.append(text, from, std::string::npos);
  text = std::move(out);
}

}  // namespace

std::string escape_option_value(std::string_view value) {
  SecretBuffer out;
  append_option_value(out, value);
  return std::string(out.view());
}

Result<SecretBuffer> build_credentials_text(const DatabaseConfig& config, std::string_view password) {
  if (password.size() > kMaxDatabasePassword || password.find('\0') != std::string_view::npos) {
    return Error(texts::kDatabasePasswordIsTooLongOrContainsNul);
  }
  SecretBuffer out;
  // Escaping at most doubles a byte, so the password's share covers its worst case. The fixed
  // option-file text, with quotes and a five-digit port, takes 61 of the 96 bytes.
  out.reserve(password.size() * 2 + config.host.size() + config.username.size() + config.name.size() + 96);
  const std::string port = std::to_string(config.port);
  if (config.engine == DatabaseEngine::Postgresql) {
    if (password.find_first_of("\r\n") != std::string_view::npos) {
      return Error(texts::kPostgreSQLPasswordCannotContainNewlineBecausePgpassDoes);
    }
    append_pgpass_field(out, config.host);
    out.append(":" + port + ":");
    append_pgpass_field(out, config.name);
    out.push_back(':');
    append_pgpass_field(out, config.username);
    out.push_back(':');
    append_pgpass_field(out, password);
    out.push_back('\n');
    return out;
  }
  out.append("[client]\nprotocol=tcp\nhost=");
  append_option_value(out, config.host);
  out.append("\nport=" + port + "\nuser=");
  append_option_value(out, config.username);
  out.append("\npassword=");
  append_option_value(out, password);
  out.push_back('\n');
  return out;
}

std::string redact_secret(std::string_view text, std::string_view secret) {
  std::string out(text);
  if (secret.empty()) return out;
  const std::string_view marker = texts::kRedacted.text();
  SecretBuffer option;
  append_option_value(option, secret);
  SecretBuffer pgpass;
  append_pgpass_field(pgpass, secret);
  // The typed form alone is not enough: s3"cr:t does not occur in its option form s3\"cr:t, nor in
  // its pgpass form s3"cr\:t.
  replace_all(out, secret, marker);
  replace_all(out, option.view(), marker);
  replace_all(out, pgpass.view(), marker);
  return out;
}

}  // namespace moor::database
