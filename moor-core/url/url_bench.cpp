// Parsing speed over 100 000 generated, real-looking URLs: mostly https with
// ordinary host names and paths, some with ports, credentials, queries,
// fragments, escapes, dot segments, IPv4/IPv6 hosts and international names.
#include <random>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "moor-core/url/url.h"

namespace {

// Measures how fast URLs are parsed, both as absolute text and as references against a base. The
// generator uses a fixed seed, so repeated runs of a build work on the same list, and repeated
// entries in its tables weight the choice. One number from 0 to 99 picks the host form: below 90
// an ordinary name, then 4 in 100 IPv4, and 2 each for IPv6, international and upper-case names.
// The benchmarks prepare their input before the timed loop and report URLs per second.
std::vector<std::string> make_urls(std::size_t count) {
  std::mt19937 rng(20240611);
  auto pick = [&rng](const auto& list) { return list[rng() % std::size(list)]; };
  const char* schemes[] = {"https", "https", "https", "http", "HTTPS", "http"};
  const char* subdomains[] = {"www", "cdn", "static", "api", "blog", "shop", "img", "m"};
  const char* names[] = {"example",   "northwind",    "acme-corp", "datahub",  "lakeside",
                         "bookshelf", "travel-guide", "news24",    "openmaps", "kitchenlab"};
  const char* tlds[] = {"com", "net", "org", "de", "ru", "io", "co.uk", "info"};
  const char* words[] = {"index.html", "about",  "products", "category", "2024",      "images",  "logo.png",
                         "style.css",  "app.js", "blog",     "post",     "user",      "profile", "search",
                         "docs",       "api",    "v2",       "items",    "Read%20Me", "assets"};
  const char* keys[] = {"id", "page", "q", "utm_source", "lang", "sort", "ref", "session"};
  const char* values[] = {"1", "42", "en", "newsletter", "price_asc", "a b", "%D0%BF", "true"};
  std::vector<std::string> urls;
  urls.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    std::string u = pick(schemes);
    u += "://";
    const unsigned kind = rng() % 100;
    // Not part of the chain below: values 0 and 1 get credentials and then an ordinary host name
    // too.
    if (kind < 2) u += "user:secret@";
    if (kind < 90) {
      u += pick(subdomains);
      u += '.';
      u += pick(names);
      u += '.';
      u += pick(tlds);
    } else if (kind < 94) {
      u += std::to_string(rng() % 223 + 1) + "." + std::to_string(rng() % 256) + "." + std::to_string(rng() % 256) +
           "." + std::to_string(rng() % 256);
    } else if (kind < 96) {
      // The decimal number is read as hex digits; at most 9000, it fits one four-digit group.
      u += "[2001:db8::" + std::to_string(rng() % 9000 + 1) + "]";
    } else if (kind < 98) {
      // The literal is split because the "c" of "cher" would otherwise be read as part of the hex
      // escape.
      u += "b\xC3\xBC"
           "cher.";
      u += pick(names);
      u += ".de";
    } else {
      u += "WWW.";
      u += pick(names);
      u += ".COM";
    }
    if (rng() % 20 == 0) u += ":" + std::to_string(8000 + rng() % 1000);
    const unsigned segments = rng() % 6;
    for (unsigned s = 0; s < segments; ++s) {
      u += '/';
      u += (rng() % 40 == 0) ? ".." : pick(words);
    }
    // With no segments the second draw is skipped, so reordering this test would change the random
    // numbers for the rest of the list.
    if (segments == 0 || rng() % 4 == 0) u += '/';
    if (rng() % 3 == 0) {
      const unsigned params = 1 + rng() % 4;
      for (unsigned p = 0; p < params; ++p) {
        u += p == 0 ? '?' : '&';
        u += pick(keys);
        u += '=';
        u += pick(values);
      }
    }
    if (rng() % 10 == 0) u += "#section-" + std::to_string(rng() % 20);
    urls.push_back(std::move(u));
  }
  return urls;
}

const std::vector<std::string>& urls() {
  // Built on the first call and then shared, so repeated benchmark runs don't generate it again.
  static const std::vector<std::string> list = make_urls(100'000);
  return list;
}

void BM_ParseAbsolute(benchmark::State& state) {
  // Fetched before the loop, which keeps the generation out of the measured time.
  const auto& list = urls();
  for (auto _ : state) {
    for (const std::string& text : list) {
      auto u = moor::Url::parse(text);
      // Keeps the compiler from discarding a parse whose result is not used.
      benchmark::DoNotOptimize(u);
    }
  }
  // One iteration covers the whole list, so the count is multiplied by its size to give a rate per
  // URL.
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
  state.counters["urls_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * list.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ParseAbsolute)->Unit(benchmark::kMillisecond);

void BM_ResolveRelative(benchmark::State& state) {
  const auto base = moor::Url::parse("https://www.example.com/docs/guide/index.html?x=1");
  // The references take different routes through resolution: parent path, sibling with fragment,
  // absolute path with a space to encode, new host, query only, and dot segments.
  const char* refs[] = {
      "../images/logo.png", "chapter-2.html#intro", "/search?q=url parser", "//cdn.example.net/app.js", "?page=2",
      "./a/b/../c.css"};
  std::vector<std::string> list;
  // Cycles through the six forms, so they appear almost equally often: 16,667 times for the first
  // four and 16,666 for the other two.
  for (std::size_t i = 0; i < 100'000; ++i) list.emplace_back(refs[i % std::size(refs)]);
  for (auto _ : state) {
    for (const std::string& text : list) {
      auto u = base->join(text);
      benchmark::DoNotOptimize(u);
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * list.size()));
  state.counters["urls_per_second"] =
      benchmark::Counter(static_cast<double>(state.iterations() * list.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResolveRelative)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
