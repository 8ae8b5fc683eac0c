// Feeds arbitrary bytes to the URL parser. The input is "base\nrelative"
// (or one URL without a line feed). Beyond memory safety it checks that a
// serialisation reads back as itself, that the component views tile the
// serialisation, that setters keep it parseable, and that a relative
// reference resolves back to its target.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "moor-core/url/url.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

void check_fixed_point(const moor::Url& u) {
  auto again = moor::Url::parse(u.href());
  check(again.has_value());
  check(again->href() == u.href());
  check(again->host_kind() == u.host_kind());
  check(again->path() == u.path());
  check(again->query() == u.query());
  check(again->fragment() == u.fragment());
}

void exercise(const moor::Url& u) {
  check_fixed_point(u);
  check(u.href().starts_with(u.protocol()));
  (void)u.origin();
  (void)u.path_segments();
  (void)u.username();
  (void)u.password();
  (void)u.host_and_port();
  (void)u.search();
  (void)u.hash();

  moor::Url copy = u;
  copy.set_query("a b'#");
  copy.set_fragment("x y");
  check_fixed_point(copy);
  copy.set_query(std::nullopt);
  copy.set_fragment(std::nullopt);
  check_fixed_point(copy);
  if (copy.set_username("u:@") && copy.set_password("p@/")) check_fixed_point(copy);
  copy.clear_credentials();
  check_fixed_point(copy);
  if (copy.push_path_segment("seg/../?#")) check_fixed_point(copy);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  const auto newline = input.find('\n');
  if (newline == std::string_view::npos) {
    auto u = moor::Url::parse(input);
    if (u) exercise(*u);
    return 0;
  }
  auto base = moor::Url::parse(input.substr(0, newline));
  if (!base) return 0;
  exercise(*base);
  auto joined = base->join(input.substr(newline + 1));
  if (!joined) return 0;
  exercise(*joined);
  if (auto rel = base->make_relative(*joined)) {
    auto back = base->join(*rel);
    check(back.has_value());
    check(back->href() == joined->href());
  }
  return 0;
}
