// The staging folder and the bundle as sources: the note each gives the
// manifest, and what a bundle takes from its site and what from its dump.
#include "moor-core/source/staged_sources.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "moor-core/base/ui_language.h"
#include "moor-core/snapshot/local_folder_source.h"
#include "moor-core/testing/temp_dir.h"
#include "moor-core/texts/kubernetes_texts.h"
#include "moor-core/texts/s3_texts.h"

namespace moor::source {
namespace {

using moor::testing::write_file;

// The expected notes are spelled out in full instead of being taken from the text constants, so a
// changed wording fails the test. The comparison is exact, down to the final full stop that some
// notes have and others lack.
constexpr std::string_view kFileNote =
    "This file snapshot excludes the database and was taken while the site was running";
constexpr std::string_view kHttpNote =
    "This HTTP archive contains public responses and excludes server files and the database";
constexpr std::string_view kS3Note =
    "S3 objects and versions were read in sequence. Original keys and metadata are stored in the index.";
constexpr std::string_view kKubernetesNote =
    "Kubernetes configuration was collected by resource type at different times.";
constexpr std::string_view kSiteAndDatabaseNote =
    "Site files and the database were copied separately while the site was running. They may represent different "
    "points in time";
constexpr std::string_view kDumpNote =
    "One logical database dump. See database/metadata.json for details and limitations";

// Makes a scratch folder with a single file whose content is its own name. The returned ScratchDir
// owns the folder and is moved on into the source under test.
ScratchDir scratch_with(const std::string& name) {
  ScratchDir dir = MUST(create_scratch_dir("moor-staged-", {}));
  write_file(dir.path() / name, name);
  return dir;
}

// The summary's path has the archive form, with "database/" in front, while the file in the folder
// is plain shop.dump.
DumpFolder make_dump() {
  DumpFolder dump{scratch_with("shop.dump"), {}};
  dump.summary.path = "database/shop.dump";
  return dump;
}

// A null site is valid and gives a bundle of the database alone.
std::unique_ptr<snapshot::SnapshotSource> bundle_of(std::unique_ptr<snapshot::SnapshotSource> site) {
  return std::make_unique<BundleSource>(make_dump(), std::move(site));
}

TEST(StagedSourcesTest, EachSourceGivesItsOwnNoteAndABundleComposesItsSites) {
  // The notes are language pairs resolved when str() is called, so the language must be fixed
  // before any source is asked.
  const UiLanguageScope english(kUiEnglish);
  const moor::testing::TempDir local("moor-staged-local-");
  // Even an empty WebSummary marks the folder as an HTTP capture, because the source only tests
  // whether the optional holds a value.
  auto http = [] { return std::make_unique<StagingFolderSource>(scratch_with("index.html"), WebSummary{}); };
  auto s3 = [] {
    return std::make_unique<StagingFolderSource>(scratch_with("object"),
                                                 texts::kS3ObjectsAndVersionsWereReadInSequence);
  };
  struct Case {
    const char* name;
    // A factory and not a finished source: the vector copies its cases from the initializer list,
    // and a unique_ptr cannot be copied.
    std::function<std::unique_ptr<snapshot::SnapshotSource>()> make;
    std::string_view note;
  };
  // The HTTP and S3 folders appear both alone and as a bundle's site. The HTTP note gives way to
  // the bundle's there, while the S3 note stays.
  const std::vector<Case> cases = {
      {"local folder", [&] { return std::make_unique<snapshot::LocalFolderSource>(local.path()); }, kFileNote},
      {"http capture", http, kHttpNote},
      {"s3 objects", s3, kS3Note},
      {"kubernetes configuration",
       [] {
         return std::make_unique<StagingFolderSource>(scratch_with("objects"),
                                                      texts::kKubernetesConfigurationWasCollectedByResourceTypeAt);
       },
       kKubernetesNote},
      {"database alone", [] { return bundle_of(nullptr); }, kDumpNote},
      {"database and local site",
       [&] { return bundle_of(std::make_unique<snapshot::LocalFolderSource>(local.path())); }, kSiteAndDatabaseNote},
      {"database and http capture", [&] { return bundle_of(http()); }, kSiteAndDatabaseNote},
      {"database and s3 objects keep the s3 note", [&] { return bundle_of(s3()); }, kS3Note},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The source lives only for this expression; the note is returned by value, so it does not
    // depend on the source's scratch folder.
    EXPECT_EQ(c.make()->consistency_note(), c.note);
  }
}

// Stands in for a remote site: its lanes and retry rule are what the bundle
// must pass on; nothing is downloaded here.
class RemoteLikeSite final : public snapshot::LocalFolderSource {
 public:
  using LocalFolderSource::LocalFolderSource;
  // Its address is all the test needs; a download attempted by mistake would come back as an
  // error.
  class IdleLane final : public TransferLane {
   public:
    Result<std::string> download_file(const BatchRecord&, std::uint64_t, std::uint64_t, LaneStreamWriter&) override {
      return Error("not used");
    }
  };
  // One lane with a minimum batch of 2: as the numbers differ, the test can tell a value passed on
  // from one derived from the lane count. The lane is a member, so the pointer is valid only while
  // the site lives.
  Result<snapshot::TransferLanes> prepare_download_lanes() override { return snapshot::TransferLanes{{&m_lane}, 2}; }
  [[nodiscard]] std::optional<std::string_view> assembly_retry_label() const override { return "Remote"; }
  IdleLane m_lane;
};

// Follows one site through listing, lane routing and batch records, then checks the neutral
// answers of a bundle without a site.
TEST(StagedSourcesTest, ABundleYieldsTheDumpAndTheSiteInOrderAndTheSitesLanes) {
  const moor::testing::TempDir site("moor-staged-site-");
  write_file(site / "a.html", "a");
  write_file(site / "z/b.css", "b");
  auto remote = std::make_unique<RemoteLikeSite>(site.path());
  // Taken before the site is moved into the bundle. Moving the unique_ptr leaves the object where
  // it is, so the address stays good while the bundle lives.
  TransferLane* const site_lane = &remote->m_lane;
  BundleSource bundle(make_dump(), std::move(remote));

  const snapshot::SourceListing listing = MUST(bundle.list_source_files([](std::uint64_t) {}));
  std::vector<std::string> paths;
  for (const snapshot::SourceFile& file : listing.files) paths.push_back(snapshot::archive_path_of(file));
  // The database file comes first although the bundle asks the site first.
  EXPECT_EQ(paths, (std::vector<std::string>{"database/shop.dump", "site/a.html", "site/z/b.css"}));
  // Only the site's files travel over the site's lanes.
  EXPECT_FALSE(bundle.copies_over_lanes(listing.files[0]));
  // RemoteLikeSite does not override this question, so the answer is the one it inherits, asked
  // with "site" stripped.
  EXPECT_TRUE(bundle.copies_over_lanes(listing.files[1]));
  const snapshot::TransferLanes lanes = MUST(bundle.prepare_download_lanes());
  // Compares addresses: the bundle must hand out the site's own lane, not a wrapper around it.
  EXPECT_EQ(lanes.lanes, std::vector<TransferLane*>{site_lane});
  EXPECT_EQ(lanes.min_batch, 2U);
  EXPECT_EQ(bundle.assembly_retry_label(), std::optional<std::string_view>("Remote"));
  // A site file's lane record is the site's, under the bundle's archive path.
  const BatchRecord record = MUST(bundle.collect_batch_record(listing.files[2]));
  // The remote path has no "site" component, because the site must find the file under the name it
  // knows.
  EXPECT_EQ(record.remote_path, std::filesystem::path("z/b.css"));
  EXPECT_EQ(record.archive_path, "site/z/b.css");

  // With a null site these calls must return empty values without touching the pointer.
  BundleSource dump_only(make_dump(), nullptr);
  EXPECT_TRUE(MUST(dump_only.prepare_download_lanes()).lanes.empty());
  EXPECT_EQ(dump_only.assembly_retry_label(), std::nullopt);
}

}  // namespace
}  // namespace moor::source
