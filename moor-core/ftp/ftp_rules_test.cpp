// The pure rules of the FTP client: settings and folder checks, LIST line
// parsing (Unix with numeric or named owners, zero- or space-padded days,
// MS-DOS), the special-file pattern, PASV and MDTM replies, remote paths.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "moor-core/base/ui_language.h"
#include "moor-core/ftp/ftp_download.h"
#include "moor-core/ftp/ftp_list_parser.h"
#include "moor-core/ftp/ftp_session.h"
#include "moor-core/ftp/ftp_settings.h"
#include "moor-core/ftp/ftp_test_support.h"

namespace moor::ftp {
namespace {

// Holds the interface language at English while a test runs, because the tests compare error texts
// with English literals. GoogleTest builds a new fixture for each test, so the scope is entered
// and left every time.
class FtpRulesTest : public ::testing::Test {
 protected:
  UiLanguageScope m_english{kUiEnglish};
};

// Each row starts from a fresh FTPS configuration on port 21 and changes it, so rows cannot
// influence one another. The expected text tells which rule refused the settings.
TEST_F(FtpRulesTest, SettingsCheckReportsTheFirstFailingRule) {
  struct Case {
    const char* name;
    // A plain function pointer is enough, since the lambdas in the table capture nothing.
    void (*change)(SourceConfig&);
    const char* error;  // empty: accepted
  };
  // Limits are tried at their edges: a host of 253 bytes passes and one of 254 fails, while 0 and
  // 17 downloads lie just outside 1 to 16.
  const Case cases[] = {
      {"ftps without insecure", [](SourceConfig& s) { s.ftp.allow_insecure = false; }, ""},
      {"upper-case kind", [](SourceConfig& s) { s.kind = StoredKind<SourceKind>::parse("FTPS"); },
       "Unknown FTP protocol"},
      {"port 0", [](SourceConfig& s) { s.port = 0; }, "Enter the FTP server and port"},
      {"host of 253 bytes", [](SourceConfig& s) { s.host = std::string(253, 'h'); }, ""},
      {"host of 254 bytes", [](SourceConfig& s) { s.host = std::string(254, 'h'); }, "Enter the FTP server and port"},
      {"host with slash", [](SourceConfig& s) { s.host = "ftp.example/x"; }, "Enter the FTP server and port"},
      {"host with line feed", [](SourceConfig& s) { s.host = "a\nb"; }, "Enter the FTP server and port"},
      {"empty user", [](SourceConfig& s) { s.username.clear(); }, "Enter the FTP username"},
      {"user with CR", [](SourceConfig& s) { s.username = "a\rb"; }, "Enter the FTP username"},
      {"plain ftp refused",
       [](SourceConfig& s) {
         // Both fields matter: the first row shows that FTPS passes with allow_insecure off, so it
         // is the pairing with plain FTP that is refused.
         s.kind = SourceKind::Ftp;
         s.ftp.allow_insecure = false;
       },
       "FTP sends the password and files in plaintext. Allow it in the project options or select FTPS"},
      {"plain ftp allowed",
       [](SourceConfig& s) {
         s.kind = SourceKind::Ftp;
         s.ftp.allow_insecure = true;
       },
       ""},
      {"17 downloads", [](SourceConfig& s) { s.parallel_downloads = 17; }, "Set between 1 and 16 parallel downloads"},
      {"0 downloads", [](SourceConfig& s) { s.parallel_downloads = 0; }, "Set between 1 and 16 parallel downloads"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceConfig settings = test::ftp_settings(SourceKind::Ftps, 21);
    c.change(settings);
    Result<void> checked = validate_ftp_source(settings);
    if (*c.error == '\0') {
      EXPECT_TRUE(checked) << checked.error().text();
    } else {
      // ASSERT ends the test here, because the next line reads an error that only a failed result
      // has.
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error().text(), c.error);
    }
  }
}

// Only a whole ".." segment is a parent step: "/a..b/c.." passes, "/a/../b" and "/.." do not.
// Doubled slashes and "." segments are allowed.
TEST_F(FtpRulesTest, FolderPathsMustBeAbsoluteWithoutParentSteps) {
  for (const char* good : {"/", "/a/./b", "//a//b/", "/a..b/c.."}) {
    EXPECT_TRUE(check_ftp_folder_path(good)) << good;
  }
  // string_view with an explicit length keeps the NUL inside the text; as a plain C string,
  // "/a\0b" would reach the check as "/a".
  for (std::string_view bad : {std::string_view(""), std::string_view("a/b"), std::string_view("/a/../b"),
                               std::string_view("/.."), std::string_view("/a\\b"), std::string_view("/a\nb"),
                               std::string_view("/a\0b", 4), std::string_view("C:/x")}) {
    Result<void> checked = check_ftp_folder_path(bad);
    ASSERT_FALSE(checked) << bad;
    EXPECT_EQ(checked.error().text(), "The FTP folder must use an absolute path without ..");
  }
}

// The password travels in a command line that ends at a line break, so CR and LF are refused, and
// NUL with the same message. A tab is a control character too, yet it is accepted.
TEST_F(FtpRulesTest, PasswordsWithLineBreaksAreRefusedAndTabsAccepted) {
  EXPECT_TRUE(check_ftp_password("pa\tss"));
  for (std::string_view bad : {std::string_view("a\nb"), std::string_view("a\rb"), std::string_view("a\0b", 3)}) {
    Result<void> checked = check_ftp_password(bad);
    ASSERT_FALSE(checked);
    EXPECT_EQ(checked.error().text(), "The FTP password cannot contain line breaks");
  }
}

TEST_F(FtpRulesTest, ListLinesOfTheKnownFormats) {
  struct Case {
    const char* line;
    const char* name;
    FtpEntryKind kind;
    std::uint64_t size;
  };
  // In the row without a group the month is found at index 4 and the size, 123, at index 3. The
  // MS-DOS rows have five and four tokens, fewer than the seven the Unix parser asks for, so they
  // reach the second parser. 18446744073709551615 is the largest size that fits.
  const Case cases[] = {
      // vsftpd: numeric owners, space-padded day.
      {"-rw-r--r--    1 0        0               6 Dec  7 12:17 a.txt", "a.txt", FtpEntryKind::File, 6},
      {"drwxr-xr-x    2 0        0            4096 Dec 17 12:17 sub", "sub", FtpEntryKind::Folder, 4096},
      {"lrwxrwxrwx    1 0        0               5 Dec 17 12:17 link -> a.txt", "link", FtpEntryKind::Link, 5},
      // pyftpdlib: named owners, zero-padded day.
      {"-rw-r--r--   1 root     root      1048576 Dec 07 09:05 big file.bin", "big file.bin", FtpEntryKind::File,
       1048576},
      // A year instead of a time, an ACL mark, no group.
      {"-rw-r--r--+  1 ftp   123 Jan 02  2019 old.txt", "old.txt", FtpEntryKind::File, 123},
      // Spaces inside and at the start of a name are kept.
      {"-rw-r--r--    1 0        0               1 Dec 17 12:17  two  spaces", " two  spaces", FtpEntryKind::File, 1},
      {"-rw-r--r--    1 0        0        18446744073709551615 Dec 17 12:17 huge", "huge", FtpEntryKind::File,
       UINT64_MAX},
      // MS-DOS style.
      {"12-17-26  12:00PM       <DIR>          Folder Name", "Folder Name", FtpEntryKind::Folder, 0},
      {"01-02-2019  09:30AM              1234 report.pdf", "report.pdf", FtpEntryKind::File, 1234},
  };
  // Goes through parse_list_line rather than the single parsers, so the fallback from Unix to
  // MS-DOS is tested as well.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    Result<FtpListEntry> entry = parse_list_line(c.line);
    ASSERT_TRUE(entry) << entry.error().text();
    EXPECT_EQ(entry->name, c.name);
    EXPECT_EQ(entry->kind, c.kind);
    EXPECT_EQ(entry->size, c.size);
  }
}

// The rows fail at different steps: an unknown type letter, a device line that belongs to the
// special-file pattern, a size with a letter in it, a missing name, a line of too few fields, and
// a size one above the 64-bit maximum, which passes the digit check and fails in parse_size.
TEST_F(FtpRulesTest, LinesNoParserAcceptsAreRefused) {
  for (const char* line :
       {"nrw-r--r--    1 0        0               6 Dec  7 12:17 a.txt",
        "brw-rw----    1 0  6  8, 0 Dec  7 12:17 sda", "-rw-r--r--    1 0        0             6x Dec  7 12:17 a.txt",
        "-rw-r--r--    1 0        0               6 Dec  7 12:17", "modify=20240101;size=3; a.txt",
        "-rw-r--r--    1 0        0        18446744073709551616 Dec 17 12:17 overflow"}) {
    Result<FtpListEntry> entry = parse_list_line(line);
    ASSERT_FALSE(entry) << line;
    // Only the start is compared, because the rest of the text quotes the line.
    EXPECT_THAT(entry.error().text(), ::testing::StartsWith("Not a Unix or MS-DOS listing line: "));
  }
}

TEST_F(FtpRulesTest, SpecialFilePatternMatchesDevicesPipesSocketsAndDoors) {
  struct Case {
    const char* line;
    std::optional<std::string> name;
  };
  // "8, 0" and "1,3" take the two branches for device pairs. The refused rows have a regular
  // file's type letter, a second device number that is no number, a day of three digits, no name,
  // and an eleventh character that is not one of the marks "+", "@" and ".".
  const Case cases[] = {
      {"brw-rw----    1 0        6          8, 0 Dec  7 12:17 sda", "sda"},
      {"crw-rw-rw-    1 0        0          1,3 Dec  7 12:17 null", "null"},
      {"prw-r--r--    1 0        0               0 Dec  7 12:17 fifo pipe", "fifo pipe"},
      {"srwxr-xr-x@   1 0        0               0 Jan  1  2020 sock", "sock"},
      {"Drwxr-xr-x    1 0        0               0 Jan  1  2020 door", "door"},
      {"prw-r--r--    1 0        0               0 Dec  7 12:17  ", " "},  // greedy blanks leave one
      {"-rw-r--r--    1 0        0               6 Dec  7 12:17 a.txt", std::nullopt},
      {"brw-rw----    1 0        6          8, x Dec  7 12:17 sda", std::nullopt},
      {"brw-rw----    1 0        6          8 Dec 123 12:17 sda", std::nullopt},
      {"brw-rw----    1 0        6          8 Dec  7 12:17", std::nullopt},
      {"brw-rw-rw-x   1 0        6          8 Dec  7 12:17 x", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    // Compares optionals, so an expected nullopt demands that the line does not match at all.
    EXPECT_EQ(match_special_list_line(c.line), c.name);
  }
  // A hostile 16 KiB line costs no recursion.
  EXPECT_EQ(match_special_list_line("p" + std::string(16383, ' ')), std::nullopt);
}

TEST_F(FtpRulesTest, PasvAndMdtmReplies) {
  // The port is the fifth number times 256 plus the sixth: 200 * 256 + 13 = 51213.
  EXPECT_EQ(*parse_pasv_port("Entering Passive Mode (10,0,0,9,200,13)."), 200 * 256 + 13);
  // The parentheses are optional: 4 * 256 + 1 = 1025 is found after a "=" too.
  EXPECT_EQ(*parse_pasv_port("=127,0,0,1,4,1"), 1025);
  // 300 does not fit into one byte, so the reply is refused.
  EXPECT_FALSE(parse_pasv_port("Entering Passive Mode (10,0,0,9,300,13)"));
  EXPECT_FALSE(parse_pasv_port("no numbers"));

  // 14 November 2023, 22:13:20 UTC, as seconds since 1970.
  EXPECT_EQ(*parse_mdtm_time("20231114221320"), 1700000000);
  EXPECT_EQ(*parse_mdtm_time("20231114221320.123"), 1700000000);  // the fraction is dropped
  // Text before the digits is allowed, and a time before 1970 comes back negative: 365 days of
  // 86,400 seconds make 31,536,000. Replacing such a time is left to the caller.
  EXPECT_EQ(*parse_mdtm_time("file 19690101000000"), -31536000);
  EXPECT_FALSE(parse_mdtm_time("20230230000000"));   // February 30th
  EXPECT_FALSE(parse_mdtm_time("202311142213201"));  // fifteen digits are no time
  // Thirteen digits, one short of a full date and time.
  EXPECT_FALSE(parse_mdtm_time("2023111422132"));
}

TEST_F(FtpRulesTest, RemotePathsJoinTheRootAndRefuseUnsafeNames) {
  // Trailing slashes of the root collapse into the single one before the name.
  EXPECT_EQ(*ftp_remote_path("/srv//", "a/b.txt"), "/srv/a/b.txt");
  EXPECT_EQ(*ftp_remote_path("/", "a.txt"), "/a.txt");
  EXPECT_EQ(ftp_remote_path("/", "a/../b").error().text(), "Unsafe archive path: a/../b");
  // The raw string expects a backslash and an n: the message shows the line feed in escaped form,
  // so the error stays on one line.
  EXPECT_EQ(ftp_remote_path("/", "a\nb").error().text(), R"(Filename is not portable: a\nb)");
  // A name ending in a dot is refused as not portable; Windows, for one, does not keep that dot.
  EXPECT_EQ(ftp_remote_path("/", "dot.").error().text(), "Filename is not portable: dot.");
}

}  // namespace
}  // namespace moor::ftp
