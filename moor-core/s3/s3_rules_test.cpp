// Settings, request errors, timestamps and the index verification: the
// rules that need no server.

#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/crypto/sha256.h"
#include "moor-core/records/s3_index.h"
#include "moor-core/s3/s3_index_verify.h"
#include "moor-core/s3/s3_request_error.h"
#include "moor-core/s3/s3_settings.h"
#include "moor-core/s3/s3_snapshot.h"
#include "moor-core/s3/s3_test_support.h"
#include "moor-core/s3/s3_xml.h"
#include "moor-core/texts/s3_texts.h"

namespace moor::s3 {
namespace {

using namespace test;

// Changes a valid source per case and compares the reported text. The last two cases break two
// fields at once and so pin the order: the bucket is reported before the region, the prefix before
// the key id.
TEST(S3SettingsTest, TheFirstBrokenFieldIsReportedInItsOrder) {
  // Error texts follow the thread's language, so the English strings below hold while this scope
  // lives.
  UiLanguageScope english(kUiEnglish);
  struct Case {
    const char* name;
    // A plain function pointer is enough, because the lambdas capture nothing.
    void (*change)(SourceConfig&);
    std::string_view text;  // empty: valid
  };
  const Case cases[] = {
      {"three bytes", [](SourceConfig& c) { c.host = "a-1"; }, ""},
      {"two bytes", [](SourceConfig& c) { c.host = "ab"; }, "Enter the name of a general purpose S3 bucket"},
      {"64 bytes", [](SourceConfig& c) { c.host = std::string(64, 'a'); },
       "Enter the name of a general purpose S3 bucket"},
      {"two dots", [](SourceConfig& c) { c.host = "a..b"; }, "Enter the name of a general purpose S3 bucket"},
      {"leading hyphen", [](SourceConfig& c) { c.host = "-ab"; }, "Enter the name of a general purpose S3 bucket"},
      {"trailing dot", [](SourceConfig& c) { c.host = "ab."; }, "Enter the name of a general purpose S3 bucket"},
      {"upper case", [](SourceConfig& c) { c.host = "Abc"; }, "Enter the name of a general purpose S3 bucket"},
      {"underscore", [](SourceConfig& c) { c.host = "a_bc"; }, "Enter the name of a general purpose S3 bucket"},
      {"directory bucket", [](SourceConfig& c) { c.host = "abc--x-s3"; },
       "Enter the name of a general purpose S3 bucket"},
      {"region upper case", [](SourceConfig& c) { c.s3.region = "US-EAST-1"; }, "Enter the S3 region"},
      {"region underscore", [](SourceConfig& c) { c.s3.region = "us_east_1"; }, "Enter the S3 region"},
      {"region empty", [](SourceConfig& c) { c.s3.region = ""; }, "Enter the S3 region"},
      {"endpoint with port and path", [](SourceConfig& c) { c.s3.endpoint = "https://s3.example:9000/base"; }, ""},
      {"endpoint http", [](SourceConfig& c) { c.s3.endpoint = "http://s3.example"; },
       "Enter an HTTPS endpoint without credentials, query parameters, or a fragment"},
      {"endpoint user", [](SourceConfig& c) { c.s3.endpoint = "https://u@s3.example"; },
       "Enter an HTTPS endpoint without credentials, query parameters, or a fragment"},
      {"endpoint user and password", [](SourceConfig& c) { c.s3.endpoint = "https://u:p@s3.example"; },
       "Enter an HTTPS endpoint without credentials, query parameters, or a fragment"},
      {"endpoint empty query", [](SourceConfig& c) { c.s3.endpoint = "https://s3.example/?"; },
       "Enter an HTTPS endpoint without credentials, query parameters, or a fragment"},
      {"endpoint fragment", [](SourceConfig& c) { c.s3.endpoint = "https://s3.example/#f"; },
       "Enter an HTTPS endpoint without credentials, query parameters, or a fragment"},
      {"endpoint without scheme", [](SourceConfig& c) { c.s3.endpoint = "s3.example"; },
       "Enter an HTTPS endpoint without credentials, query parameters, or a fragment"},
      {"prefix of 1024 bytes", [](SourceConfig& c) { c.root = std::string(1024, 'p'); }, ""},
      {"prefix of 513 two-byte characters",
       [](SourceConfig& c) {
         c.root.clear();
         // This letter takes two bytes in UTF-8, so 513 of them make 1026 bytes. The case fails
         // although it has far fewer than 1024 characters, which shows that the limit counts
         // bytes.
         for (int i = 0; i < 513; ++i) c.root += "я";
       },
       "The S3 prefix cannot exceed 1024 bytes"},
      {"key id with @ and _", [](SourceConfig& c) { c.username = "me@x_1.-"; }, ""},
      {"key id with a space", [](SourceConfig& c) { c.username = "A B"; }, "Enter an S3 access key ID"},
      {"key id of 257 bytes", [](SourceConfig& c) { c.username = std::string(257, 'A'); },
       "Enter an S3 access key ID"},
      {"bucket before region",
       [](SourceConfig& c) {
         c.host = "X";
         c.s3.region = "";
       },
       "Enter the name of a general purpose S3 bucket"},
      {"prefix before key id",
       [](SourceConfig& c) {
         // One byte over the limit, next to the case above where exactly 1024 bytes pass.
         c.root = std::string(1025, 'p');
         c.username = "";
       },
       "The S3 prefix cannot exceed 1024 bytes"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh source per case keeps one change from reaching the next case.
    SourceConfig config = s3_source("");
    c.change(config);
    Result<void> r = validate_s3_settings(config);
    if (c.text.empty()) {
      // The streamed error is evaluated when the expectation fails, so a valid result is not asked
      // for its error.
      EXPECT_TRUE(r) << r.error().text();
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().text(), c.text);
    }
  }
}

// Pins the order of the checks in check_s3_totals: the number of objects, then overflow of the
// summed sizes, then the 100 GiB limit.
TEST(S3TotalsTest, CountThenOverflowThenSize) {
  UiLanguageScope english(kUiEnglish);
  // Builds `n` equal entries. The ETag makes them objects; without one they would count as delete
  // markers.
  const auto objects = [](std::uint64_t n, std::uint64_t size) {
    std::vector<ListedObject> entries(n);
    for (ListedObject& e : entries) {
      e.etag = "\"e\"";
      e.size = size;
    }
    return entries;
  };
  // 107,374,182,400 bytes. The ULL suffix makes the whole product 64-bit; in 32-bit int arithmetic
  // it would overflow.
  const std::uint64_t gib100 = 100ULL * 1024 * 1024 * 1024;
  struct Case {
    const char* name;
    std::vector<ListedObject> entries;
    std::string_view error;  // empty: passes
  };
  std::vector<Case> cases;
  // The border of the count: 99,999 objects pass and one more is refused, with sizes too small to
  // matter.
  cases.push_back({"99,999 objects", objects(99999, 1), ""});
  cases.push_back({"100,000 objects", objects(100000, 1), "Remote directory listing exceeded its size limit"});
  // Too many objects whose sizes also overflow: the count is checked first.
  cases.push_back(
      {"count before overflow", objects(100000, UINT64_MAX / 2), "Remote directory listing exceeded its size limit"});
  // UINT64_MAX / 2 is 2^63 - 1. Two of them add up to 2^64 - 2, which still fits, and the third
  // overflows. The first object alone is already past 100 GiB, yet the overflow text is expected,
  // so the size limit must be tested after the sum is complete.
  cases.push_back({"overflow", objects(3, UINT64_MAX / 2), "The archive size exceeds the supported range"});
  // Two halves of 53,687,091,200 bytes reach the limit exactly and pass; the next case goes one
  // byte over it.
  cases.push_back({"exactly 100 GiB", objects(2, gib100 / 2), ""});
  cases.push_back({"one byte more", objects(1, gib100 + 1), "Backup size limit is 100 GiB"});
  std::vector<ListedObject> markers = objects(99999, 1);
  // No ETag, so this is a delete marker. It is the 100,000th entry and its size would overflow the
  // sum, so counting it in either way would make the case fail.
  markers.push_back(ListedObject{"k", "t", "v", std::nullopt, UINT64_MAX, false});
  cases.push_back({"delete markers count neither way", markers, ""});
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const Result<S3Totals> totals = check_s3_totals(c.entries);
    // A pass is turned into an empty text, so one comparison covers both outcomes.
    EXPECT_EQ(totals ? std::string_view() : std::string_view(totals.error().text()), c.error);
  }
}

// Covers the limits of the secret, the order of checks in build_s3_client and the form of the
// request URL.
TEST(S3SettingsTest, TheSecretIsCheckedAfterTheSettings) {
  UiLanguageScope english(kUiEnglish);
  const SourceConfig config = s3_source("https://127.0.0.1:9/base/");
  // The longest secret that is accepted; the loop below starts just outside the range, with 0 and
  // 1025 bytes.
  EXPECT_TRUE(build_s3_client(config, std::string(1024, 'k')));
  // Besides the two lengths, a space, a tab and a letter outside ASCII are refused, with the same
  // text as an empty secret.
  for (std::string secret :
       {std::string(), std::string(1025, 'k'), std::string("a b"), std::string("a\tb"), std::string("sécret")}) {
    auto r = build_s3_client(config, secret);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "Enter the secret access key for this S3 connection");
  }
  SourceConfig bad = config;
  bad.username = "";
  // Key id and secret are both wrong here. The text names the key id, so the settings are checked
  // before the secret.
  EXPECT_EQ(build_s3_client(bad, "").error().text(), "Enter an S3 access key ID");
  // Path-style addressing under the endpoint's own path; the query sorted.
  auto client = MUST(build_s3_client(config, "k"));
  // In the path the slash of the key stays, the space becomes %20, "ü" becomes its two UTF-8 bytes
  // %C3%BC and "+" becomes %2B. In the query the slash is escaped too, and "list-type" moves ahead
  // of "versionId". The trailing slash of the endpoint is not doubled before the bucket.
  EXPECT_EQ(client->request_url("bkt", "a b/ü+", {{"versionId", "v/1"}, {"list-type", "2"}}),
            "https://127.0.0.1:9/base/bkt/a%20b/%C3%BC%2B?list-type=2&versionId=v%2F1");
}

TEST(S3RequestErrorTest, EachFailureReadsAsOperationAndDiagnosis) {
  UiLanguageScope english(kUiEnglish);
  // Builds a failure the service itself reported; std::nullopt stands for a reply without an error
  // code.
  auto service = [](long status, std::optional<std::string> code) {
    S3Failure f;
    f.kind = S3Failure::Kind::Service;
    f.status = status;
    f.code = std::move(code);
    return f;
  };
  // Left at its defaults, which the first case expects to read as a connection failure.
  S3Failure connection;
  S3Failure parse;
  parse.kind = S3Failure::Kind::Parse;
  // A reply that could not be parsed has no code to go by, so its status is what the text shows.
  parse.status = 502;
  struct Case {
    S3Failure failure;
    std::string_view text;
  };
  // Three groups: failures decided by their kind, codes with a text of their own, and replies that
  // fall back to the status. The last group holds the missing codes, the unlisted "SlowDown" and
  // "accessdenied", which differs from a listed code in case alone.
  const Case cases[] = {
      {connection, "Could not read the S3 object: Check the storage endpoint, certificate, and network"},
      {parse, "Could not read the S3 object: HTTP 502"},
      {service(412, "PreconditionFailed"),
       "Could not read the S3 object: The S3 object changed or its download is incomplete"},
      {service(403, "AccessDenied"), "Could not read the S3 object: Access denied. Check the S3 key and permissions"},
      {service(403, std::nullopt), "Could not read the S3 object: HTTP 403"},
      {service(404, std::nullopt), "Could not read the S3 object: HTTP 404"},
      {service(404, "NoSuchBucket"), "Could not read the S3 object: The S3 bucket was not found"},
      {service(301, "PermanentRedirect"), "Could not read the S3 object: Check the S3 bucket region"},
      {service(503, "SlowDown"), "Could not read the S3 object: HTTP 503"},
      {service(403, "accessdenied"), "Could not read the S3 object: HTTP 403"},
  };
  for (const Case& c : cases) EXPECT_EQ(s3_request_error(texts::kCouldNotReadS3Object, c.failure).text(), c.text);
  // Overrides the English scope for the rest of the test. Operation and diagnosis are separate
  // texts, so the expected string shows that both change language.
  UiLanguageScope russian(kUiRussian);
  EXPECT_EQ(s3_request_error(texts::kCouldNotListS3Objects, service(404, "NoSuchBucket")).text(),
            "Не удалось получить список объектов S3: Бакет S3 не найден");
}

// Sends listed timestamps through parse_s3_timestamp and format_s3_last_modified and compares the
// final text, so a case covers both functions at once.
TEST(S3XmlTest, TimestampsAreRenderedInUtcOrAsSecondsOutsideTheYears0To9999) {
  struct Case {
    const char* name;
    std::string_view listed;
    std::optional<std::string_view> shown;  // none: the timestamp is refused
  };
  // Fractions lose trailing zeros and are cut, not rounded, at the microsecond: .1250 gives .125,
  // and .0000009 gives none. Cutting also keeps the last second of 9999 inside its year. An offset
  // is removed by shifting to UTC: 01:00 at +02:00 is 23:00 the day before. Outside the years 0 to
  // 9999 the seconds since 1970 are shown: year 0 starts at -62167219200, and one hour earlier is
  // -62167222800; the last second of 9999 is 253402300799, and one minute later is 253402300859,
  // without its fraction.
  const Case cases[] = {
      {"zero fraction", "2024-05-01T10:20:30.000Z", "2024-05-01T10:20:30Z"},
      {"fraction", "2024-05-01T10:20:30.1250Z", "2024-05-01T10:20:30.125Z"},
      {"below a microsecond", "2024-05-01T10:20:30.0000009Z", "2024-05-01T10:20:30Z"},
      {"offset", "2024-05-01T01:00:00+02:00", "2024-04-30T23:00:00Z"},
      {"before 1970", "1969-12-31T23:59:59.5Z", "1969-12-31T23:59:59.5Z"},
      // Just outside what 64 bits of nanoseconds since 1970 can hold.
      {"before 1678", "1677-09-21T00:12:43Z", "1677-09-21T00:12:43Z"},
      {"after 2261", "2262-04-11T23:47:17Z", "2262-04-11T23:47:17Z"},
      {"far future", "4046-01-01T00:01:00Z", "4046-01-01T00:01:00Z"},
      {"first RFC 3339 second", "0000-01-01T00:00:00Z", "0000-01-01T00:00:00Z"},
      {"last RFC 3339 microsecond", "9999-12-31T23:59:59.999999999Z", "9999-12-31T23:59:59.999999Z"},
      {"offset into year -1", "0000-01-01T00:00:00+01:00", "-62167222800"},
      {"offset into year 10000", "9999-12-31T23:59:59.5-00:01", "253402300859"},
      {"no zone", "2024-05-01T10:20:30", std::nullopt},
      {"no fraction digits", "2024-05-01T10:20:30.Z", std::nullopt},
      {"February 30", "2024-02-30T00:00:00Z", std::nullopt},
      {"hour 24", "2024-05-01T24:00:00Z", std::nullopt},
      {"offset of a day", "2024-05-01T10:20:30+24:00", std::nullopt},
      {"offset minute 60", "2024-05-01T10:20:30-01:60", std::nullopt},
      {"five-digit year", "12024-05-01T10:20:30Z", std::nullopt},
      {"signed year", "-2024-05-01T10:20:30Z", std::nullopt},
      {"trailing text", "2024-05-01T10:20:30Zx", std::nullopt},
      {"words", "yesterday", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Result<S3Instant> parsed = parse_s3_timestamp(c.listed);
    // An assertion, not an expectation: the branches below read the value or the error and need
    // both sides to agree on which one exists.
    ASSERT_EQ(parsed.has_value(), c.shown.has_value());
    if (parsed) {
      EXPECT_EQ(format_s3_last_modified(*parsed), *c.shown);
    } else {
      EXPECT_EQ(parsed.error().text(), "invalid timestamp");
    }
  }
}

// Both listings carry a date past 2261 through to the entry as it is.
TEST(S3XmlTest, ListingsKeepDatesFarFromToday) {
  // The smallest reply with one object. Year 4046 lies past what 64-bit nanoseconds since 1970 can
  // hold, so a detour through such a count would show as a changed date.
  const ListObjectsV2Reply objects = MUST(parse_list_objects_v2(
      "<ListBucketResult><IsTruncated>false</IsTruncated><Contents><Key>k</Key>"
      "<LastModified>4046-01-01T00:01:00Z</LastModified><ETag>e</ETag><Size>1</Size></Contents></ListBucketResult>"));
  ASSERT_EQ(objects.contents.size(), 1U);
  EXPECT_EQ(objects.contents[0].last_modified, "4046-01-01T00:01:00Z");
  // The version carries the same far date; the delete marker has an offset that moves it into year
  // 10000.
  const ListObjectVersionsReply versions = MUST(parse_list_object_versions(
      "<ListVersionsResult><IsTruncated>false</IsTruncated><Version><Key>k</Key><VersionId>v</VersionId>"
      "<IsLatest>true</IsLatest><LastModified>4046-01-01T00:01:00Z</LastModified><ETag>e</ETag><Size>1</Size>"
      "</Version><DeleteMarker><Key>d</Key><VersionId>m</VersionId><IsLatest>true</IsLatest>"
      "<LastModified>9999-12-31T23:59:59-01:00</LastModified></DeleteMarker></ListVersionsResult>"));
  ASSERT_EQ(versions.versions.size(), 1U);
  ASSERT_EQ(versions.delete_markers.size(), 1U);
  EXPECT_EQ(versions.versions[0].last_modified, "4046-01-01T00:01:00Z");
  // 23:59:59 at -01:00 is 3600 seconds past the last second of 9999: 253402300799 + 3600.
  EXPECT_EQ(versions.delete_markers[0].last_modified, "253402304399");
}

// A valid two-object versioned index and its manifest, changed per case.
struct IndexFixture {
  // Lines without their line feeds, which verify adds. Index 0 is the header, 1 and 2 are the
  // objects, 3 is the delete marker; the cases below address them by these numbers.
  std::vector<std::string> lines;
  // Records of the object files. The record of the index is added in verify, since its digest
  // depends on the final text.
  std::vector<FileRecord> files;

  IndexFixture() {
    lines.push_back(R"({"format":1,"bucket":"b","prefix":"p/","region":"us-east-1","includes_versions":true})");
    // Two versions of one key must be accepted side by side: key and version together identify an
    // entry and its file.
    add("p/a", "v1", "alpha");
    add("p/a", "v2", "beta");
    // A delete marker has no file, size or digest, and so no record in `files`.
    lines.push_back(
        R"({"key":"p/gone","version_id":"d1","is_latest":true,"last_modified":"2024-01-01T00:00:00Z","delete_marker":true})");
  }
  // Adds an entry and its manifest record from the same body, so size and digest agree until a
  // case changes one side. The body is not kept, because the verification compares records and
  // does not open the object files. Key and version go into the JSON unescaped, so they must not
  // contain quotes or backslashes.
  void add(const std::string& key, const std::string& version, const std::string& body) {
    const std::string file = MUST(s3_object_file_path(key, version));
    lines.push_back(R"({"key":")" + key + R"(","version_id":")" + version +
                    R"(","is_latest":false,"last_modified":"2024-01-01T00:00:00Z","delete_marker":false,"file":")" +
                    file + R"(","size":)" + std::to_string(body.size()) + R"(,"etag":"\"e\"","sha256":")" +
                    crypto::sha256_hex(body) + R"(","headers":{},"metadata":{}})");
    files.push_back(FileRecord{file, body.size(), crypto::sha256_hex(body), 0});
  }
  Result<void> verify(std::string text = {}, bool add_index_record = true) const {
    // An empty text means "use the lines", so a case that passes its own text must pass at least
    // one byte.
    if (text.empty()) {
      for (const auto& l : lines) text += l + "\n";
    }
    std::vector<FileRecord> all = files;
    // Size and digest come from the text as the case left it. A changed line therefore fails by
    // the rule it breaks and not by the digest of the index.
    if (add_index_record) all.push_back(FileRecord{"s3-index.jsonl", text.size(), crypto::sha256_hex(text), 0});
    StringSource source(text);
    return verify_s3_index(source, text.size(), all);
  }
};

TEST(S3IndexVerifyTest, AnIndexThatMatchesItsFilesPasses) {
  IndexFixture f;
  EXPECT_TRUE(f.verify());
  IndexFixture header_only;
  // What an empty bucket gives: a header, no entries and no files. It must pass, as nothing is
  // left unmatched.
  header_only.lines.resize(1);
  header_only.files.clear();
  EXPECT_TRUE(header_only.verify());
}

// Breaks one fixture per case and expects the same text for the whole list, whichever check
// refuses it.
TEST(S3IndexVerifyTest, EveryBrokenRuleGivesTheInvalidIndexText) {
  UiLanguageScope english(kUiEnglish);
  // Changes the first occurrence in a copy. `from` must occur in the string: otherwise find gives
  // npos and std::string::replace throws.
  auto replace = [](std::string s, std::string_view from, std::string_view to) {
    return s.replace(s.find(from), from.size(), to);
  };
  struct Case {
    const char* name;
    // std::function rather than a function pointer, because some of the lambdas capture `replace`.
    std::function<Result<void>(IndexFixture&)> run;
  };
  const Case cases[] = {
      {"no index record", [](IndexFixture& f) { return f.verify({}, false); }},
      {"an empty line", [](IndexFixture& f) { return f.verify("\n"); }},
      {"a file no entry names",
       [](IndexFixture& f) {
         // No entry takes this record out of the map, so the lines pass and the final emptiness
         // check fails.
         f.files.push_back(FileRecord{"objects/extra", 1, "00", 0});
         return f.verify();
       }},
      {"two entries name one file",
       [&](IndexFixture& f) {
         // The third line now says v1 but still names the file of v2. That file has a record, so
         // the lookup succeeds, and the comparison with the path made from key and version fails.
         f.lines[2] = replace(f.lines[2], "\"v2\"", "\"v1\"");
         return f.verify();
       }},
      {"upper-case digest",
       [](IndexFixture& f) {
         // Digests are compared as text, so the same value in upper case does not match.
         for (char& ch : f.files[0].sha256) ch = static_cast<char>(std::toupper(ch));
         return f.verify();
       }},
      {"last line without line feed",
       [](IndexFixture& f) {
         std::string t;
         for (const auto& l : f.lines) t += l + "\n";
         // Drops the final line feed. The record's size and digest follow the shortened text, so
         // the unfinished line is what fails.
         t.pop_back();
         return f.verify(t);
       }},
      {"format 2",
       [&](IndexFixture& f) {
         f.lines[0] = replace(f.lines[0], "\"format\":1", "\"format\":2");
         return f.verify();
       }},
      {"empty bucket",
       [&](IndexFixture& f) {
         f.lines[0] = replace(f.lines[0], "\"bucket\":\"b\"", "\"bucket\":\"\"");
         return f.verify();
       }},
      {"empty region",
       [&](IndexFixture& f) {
         f.lines[0] = replace(f.lines[0], "us-east-1", "");
         return f.verify();
       }},
      {"marker without versions",
       [&](IndexFixture& f) {
         // Changes the header's flag alone. The first object entry already fails, as it still
         // carries "is_latest" and a version id.
         f.lines[0] = replace(f.lines[0], "true}", "false}");
         return f.verify();
       }},
      {"key outside the prefix",
       [&](IndexFixture& f) {
         // The header's prefix is "p/", so this key lies outside the listed part of the bucket. A
         // delete marker is used, which leaves the file records untouched.
         f.lines[3] = replace(f.lines[3], "p/gone", "q/gone");
         return f.verify();
       }},
      {"size differs",
       [](IndexFixture& f) {
         // The index says 5 bytes for "alpha" and the manifest now says 6.
         f.files[0].size += 1;
         return f.verify();
       }},
      {"a line that is no entry",
       [](IndexFixture& f) {
         f.lines[3] = "{}";
         return f.verify();
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    IndexFixture f;
    Result<void> r = c.run(f);
    ASSERT_FALSE(r);
    EXPECT_EQ(r.error().text(), "The S3 index is invalid or does not match the archive contents");
  }
}

TEST(S3IndexVerifyTest, LineLengthAndEntryCountLimits) {
  UiLanguageScope english(kUiEnglish);
  // A header padded (with an unknown member) to exactly 131072 bytes with
  // its line feed passes; one byte more fails.
  IndexFixture f;
  f.lines.resize(1);
  f.files.clear();
  const std::string base = f.lines[0];
  f.lines[0] = base.substr(0, base.size() - 1) + R"(,"pad":")";
  // `base` lost its closing brace above, and two characters are held back for the quote and brace
  // that end the line. The filler brings the line to 131071 bytes, and the line feed makes it
  // 131072.
  f.lines[0] += std::string(131071 - f.lines[0].size() - 2, 'x') + "\"}";
  ASSERT_EQ(f.lines[0].size() + 1, 131072U);
  EXPECT_TRUE(f.verify());
  // Inserted before the closing quote and brace, so the line stays valid JSON and its length is
  // the one thing that changes.
  f.lines[0].insert(f.lines[0].size() - 2, "x");
  EXPECT_FALSE(f.verify());

  // The 100,001st entry fails, whatever it holds.
  IndexFixture many;
  // The empty prefix admits any key, and delete markers need no file records, so the entry count
  // is tested alone.
  many.lines = {R"({"format":1,"bucket":"b","prefix":"","region":"r","includes_versions":true})"};
  many.files.clear();
  // The bound is inclusive: 0 to 100000 gives 100,001 entries. The number in the key keeps them
  // from being refused as duplicates.
  for (int i = 0; i <= 100000; ++i) {
    many.lines.push_back(R"({"key":"k)" + std::to_string(i) +
                         R"(","version_id":"v","is_latest":true,"last_modified":"t","delete_marker":true})");
  }
  Result<void> r = many.verify();
  ASSERT_FALSE(r);
  // Removing one line leaves 100,000 entries, and the same data passes, so the count was the
  // reason for the failure.
  many.lines.pop_back();
  EXPECT_TRUE(many.verify());

  // Without versions "is_latest" must be null.
  IndexFixture plain;
  plain.lines = {R"({"format":1,"bucket":"b","prefix":"","region":"r","includes_versions":false})"};
  plain.files.clear();
  // "false" is still a value, and the check asks whether one is present. The null version id is
  // right for this header, so the entry gets as far as needed to be refused for "is_latest" or as
  // a marker without versions.
  plain.lines.push_back(
      R"({"key":"k","version_id":null,"is_latest":false,"last_modified":"t","delete_marker":true})");
  EXPECT_FALSE(plain.verify());
}

}  // namespace
}  // namespace moor::s3
