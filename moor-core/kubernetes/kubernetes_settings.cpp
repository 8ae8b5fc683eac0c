/*
 * Checks the connection settings and the password of a Kubernetes project before they are used.
 * The settings go through the kubeconfig path, the context name and the kubectl path in that
 * order, and the first failure is returned as its bilingual text. The path rules share one file
 * system test, and the context is decoded from UTF-8 so that Unicode spaces and control characters
 * are recognised. No state is kept between calls, so a result reflects the file system at that
 * moment.
 */
#include "moor-core/kubernetes/kubernetes_settings.h"

#include <system_error>

#include "moor-core/base/utf8.h"
#include "moor-core/kubernetes/kubernetes_errors.h"
#include "moor-core/texts/archive_texts.h"

namespace moor::kubernetes {
namespace {

// One code point of a UTF-8 text and its length in bytes; a byte that does
// not start a valid sequence stands for itself (it is then neither white
// space nor a control character, which only valid sequences can be).
struct CodePoint {
  char32_t value;
  std::size_t length;
};

// `at` must be inside the text. Example: E3 80 80 gives 3 from the lead byte, then 0xC0, then
// 0x3000, the ideographic space, with length 3.
CodePoint decode_at(std::string_view text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char lead = byte(at);
  std::size_t length = 0;
  char32_t value = 0;
  if (lead < 0x80) return {lead, 1};
  if ((lead & 0xE0) == 0xC0) {
    length = 2;
    value = lead & 0x1F;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3;
    value = lead & 0x0F;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4;
    value = lead & 0x07;
  } else {
    return {0xFFFD, 1};
  }
  // Must come before the loop, which would otherwise read past the end of a sequence that is cut
  // short.
  if (at + length > text.size()) return {0xFFFD, 1};
  for (std::size_t i = 1; i < length; ++i) {
    // Length 1, not `length`, makes the caller go on at the very next byte: in C3 09 the tab is
    // still seen and refused.
    if ((byte(at + i) & 0xC0) != 0x80) return {0xFFFD, 1};
    value = (value << 6) | (byte(at + i) & 0x3F);
  }
  return {value, length};
}

// Unicode's White_Space property.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Needs decoded values: the byte 0x85 also occurs inside ordinary letters, such as D1 85 for
// U+0445.
bool is_control(char32_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

bool is_valid_context(std::string_view context) {
  bool visible = false;
  for (std::size_t at = 0; at < context.size();) {
    const CodePoint cp = decode_at(context, at);
    // Tested before white space, because tab and U+0085 are both and must be refused even beside
    // visible characters.
    if (is_control(cp.value)) return false;
    if (!is_white_space(cp.value)) visible = true;
    at += cp.length;
  }
  return visible;
}

// An absolute path whose entry, links followed, exists and is not a folder.
bool names_existing_file(std::string_view path) {
  const std::filesystem::path p(path);
  if (!p.is_absolute()) return false;
  std::error_code ec;
  // The error_code overload keeps a missing file or an unreadable folder from throwing; either way
  // the answer is false.
  const auto status = std::filesystem::status(p, ec);
  if (ec) return false;
  return std::filesystem::exists(status) && !std::filesystem::is_directory(status);
}

}  // namespace

bool is_archive_password_long_enough(std::string_view password) {
  return scalar_count(password) >= kMinPasswordChars;
}

Result<SecretBuffer> check_kubernetes_password(std::string_view password) {
  if (!is_archive_password_long_enough(password)) return Error(kKubernetesPasswordTooShort);
  return SecretBuffer(password);
}

std::string default_kubectl(std::span<const std::string_view> candidates) {
  for (const std::string_view candidate : candidates) {
    if (names_existing_file(candidate)) return std::string(candidate);
  }
  // Returned without a check; the search path decides later whether it can be found.
  return "kubectl";
}

Result<KubernetesSettings> check_kubernetes_settings(const SourceConfig& source) {
  if (!names_existing_file(source.root)) return Error(kSelectKubeconfigPath);
  if (!is_valid_context(source.username)) return Error(kEnterKubernetesContext);
  KubernetesSettings settings{.kubeconfig = source.root, .context = source.username, .kubectl = {}};
  // An empty host is the one way to the bare name "kubectl": typed in, it is a relative path and
  // is refused.
  if (source.host.empty()) {
    settings.kubectl = default_kubectl();
  } else if (names_existing_file(source.host)) {
    settings.kubectl = source.host;
  } else {
    return Error(kSelectKubectlPath);
  }
  return settings;
}

Result<void> validate_kubernetes_settings(const SourceConfig& source) {
  TRY(check_kubernetes_settings(source));
  return ok();
}

}  // namespace moor::kubernetes
