/*
 * Checks that stored kinds survive a trip through their text. Every named variant of eight
 * enumerations is parsed back from its name, an unmatched text must keep its bytes, and the two
 * transport predicates are compared with a table.
 */
#include <gtest/gtest.h>

#include "moor-core/records/connection_kinds.h"
#include "moor-core/records/job.h"

namespace moor {
namespace {

// Every named variant reads back from its own text, and no two share one.
template <class E>
void expect_names_round_trip() {
  for (const auto& [value, name] : kind_names(E{})) {
    SCOPED_TRACE(std::string(name));
    const StoredKind<E> read = StoredKind<E>::parse(name);
    // Fails when two variants share a name: parse stops at the first match, so the later variant
    // would read back as the earlier one.
    EXPECT_EQ(read.value(), value);
    EXPECT_EQ(read.text(), name);
    EXPECT_EQ(kind_name(value), name);
  }
}

TEST(StoredKindTest, EveryNamedVariantRoundTrips) {
  expect_names_round_trip<SourceKind>();
  expect_names_round_trip<DatabaseEngine>();
  expect_names_round_trip<DatabaseTransport>();
  expect_names_round_trip<DatabaseTlsMode>();
  expect_names_round_trip<SshAuthMethod>();
  expect_names_round_trip<JobKind>();
  expect_names_round_trip<JobStatus>();
  expect_names_round_trip<EventStatus>();
}

TEST(StoredKindTest, AnUnknownTextKeepsItsBytesAndOnlyEqualsTheSameText) {
  // Matching is by exact bytes, so the upper-case form names no variant and stays Unknown.
  const auto upper = StoredKind<SourceKind>::parse("SFTP");
  EXPECT_EQ(upper.value(), SourceKind::Unknown);
  EXPECT_EQ(upper.text(), "SFTP");
  EXPECT_NE(upper, StoredKind<SourceKind>(SourceKind::Sftp));
  // Both sides are Unknown; only the kept text tells them apart.
  EXPECT_NE(upper, StoredKind<SourceKind>::parse("gopher"));
  EXPECT_EQ(upper, StoredKind<SourceKind>::parse("SFTP"));
  EXPECT_EQ(StoredKind<SourceKind>().text(), "");
  EXPECT_EQ(StoredKind<SourceKind>(), StoredKind<SourceKind>::parse(""));
}

TEST(StoredKindTest, TransportGroupsCoverEveryTransport) {
  struct Case {
    DatabaseTransport transport;
    bool ssh;
    bool local_dump;
  };
  // The groups overlap: SshTunnel is in both, Unknown in neither.
  for (const Case& c :
       {Case{DatabaseTransport::Direct, false, true}, Case{DatabaseTransport::Ssh, true, false},
        Case{DatabaseTransport::SshTunnel, true, true}, Case{DatabaseTransport::Unknown, false, false}}) {
    SCOPED_TRACE(static_cast<int>(c.transport));
    EXPECT_EQ(transport_uses_ssh(c.transport), c.ssh);
    EXPECT_EQ(transport_runs_local_dump(c.transport), c.local_dump);
  }
}

}  // namespace
}  // namespace moor
