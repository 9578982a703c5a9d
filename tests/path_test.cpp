// The DOS path rules: the split and join tables, with and without the
// Shift_JIS lead-byte table, and the names a folder job derives from its
// argument.
#include "path/path.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/driver.h"
#include "memory_streams.h"
#include "path/code_set.h"

namespace tavro {
namespace {

using testing::visible;

class PathTest : public ::testing::Test {
 protected:
  void TearDown() override { set_lead_byte_ranges(nullptr, 0); }
  void use_shift_jis() {
    set_lead_byte_ranges(SHIFT_JIS_LEAD_BYTES, std::size(SHIFT_JIS_LEAD_BYTES));
  }
};

struct split_case {
  std::string text, drive, directory, name, extension;
};

void expect_split(const split_case& c) {
  path_parts parts = split_path(c.text);
  EXPECT_EQ(visible(std::string(parts.drive.view())), visible(c.drive)) << visible(c.text);
  EXPECT_EQ(visible(std::string(parts.directory.view())), visible(c.directory)) << visible(c.text);
  EXPECT_EQ(visible(std::string(parts.name.view())), visible(c.name)) << visible(c.text);
  EXPECT_EQ(visible(std::string(parts.extension.view())), visible(c.extension)) << visible(c.text);
}

// Rows that come out the same whatever the lead-byte table holds.
const split_case COMMON_CASES[] = {
    {"C:\\MAIL\\INBOX.MBX", "C:", "\\MAIL\\", "INBOX", ".MBX"},
    {"C:INBOX", "C:", "", "INBOX", ""},
    {"A.B.C", "", "", "A.B", ".C"},
    {"DIR.X\\NAME", "", "DIR.X\\", "NAME", ""},
    {"NAME.", "", "", "NAME", "."},
    {"C:\\MAIL\\..", "C:", "\\MAIL\\..", "", ""},
    {".profile", "", "", "", ".pro"},
    {"X:", "X:", "", "", ""},
    {"\\", "", "\\", "", ""},
    {"", "", "", "", ""},
    {"*.MBX", "", "", "*", ".MBX"},
    {"AB:CD", "", "", "AB:CD", ""},
    {"LONGFOLDERNAME.TEXT", "", "", "LONGFOLD", ".TEX"},
    // Forward slashes, dot directories, leading spaces, a colon that is not
    // the second byte.
    {"/home/u/mail/inbox.mbx", "", "/home/u/mail/", "inbox", ".mbx"},
    {"..", "", "..", "", ""},
    {".", "", ".", "", ""},
    {"C:.", "C:", ".", "", ""},
    {"a/./b", "", "a/./", "b", ""},
    {"a..", "", "", "a.", "."},
    {"   INBOX", "", "", "INBOX", ""},
    {"  C:\\MAIL\\", "C:", "\\MAIL\\", "", ""},
    {"C:\\MAIL\\", "C:", "\\MAIL\\", "", ""},
    {"\\\\server\\share\\X.Y", "", "\\\\server\\share\\", "X", ".Y"},
    {":INBOX", "", "", ":INBOX", ""},
    {":\\X.Y", "", ":\\", "X", ".Y"},
};

TEST_F(PathTest, SplitTableWithoutLeadBytes) {
  for (const split_case& c : COMMON_CASES) expect_split(c);
}

TEST_F(PathTest, SplitTableWithShiftJisLeadBytes) {
  use_shift_jis();
  for (const split_case& c : COMMON_CASES) expect_split(c);
}

TEST_F(PathTest, DoubleByteSecondByteIsNoSeparator) {
  // 表 is 0x95 0x5C: its second byte has the value of "\".
  const split_case with_table[] = {
      {"\x95\x5C.MBX", "", "", "\x95\x5C", ".MBX"},
      {"C:\\\x95\x5C\\\x95\x5C", "C:", "\\\x95\x5C\\", "\x95\x5C", ""},
      // A ":" that is a second byte is an ordinary byte.
      {"\x81:\\", "", "\x81:\\", "", ""},
      // A cut inside a double-byte character keeps the lone lead byte.
      {"ABCDEFG\x95\x5C.MBX", "", "", "ABCDEFG\x95", ".MBX"},
      // "/" separates even right after a lead byte, as the file system
      // takes it: "あ/A" typed in UTF-8 is E3 81 82 "/" "A".
      {"\x81/A", "", "\x81/", "A", ""},
      {"\xE3\x81\x82/A", "", "\xE3\x81\x82/", "A", ""},
  };
  use_shift_jis();
  for (const split_case& c : with_table) expect_split(c);

  const split_case without_table[] = {
      {"\x95\x5C.MBX", "", "\x95\x5C", "", ".MBX"},
      {"\x81:\\", "\x81:", "\\", "", ""},
  };
  set_lead_byte_ranges(nullptr, 0);
  for (const split_case& c : without_table) expect_split(c);
}

TEST_F(PathTest, OnlyTheFirst80BytesAreSplit) {
  std::string directory = "\\" + std::string(70, 'D') + "\\";  // 72 bytes
  split_case c{directory + "ABCDEFGH.MBX", "", directory.substr(0, DIRECTORY_MAX), "ABCDEFGH", ""};
  expect_split(c);  // the extension lies past byte 80 and is cut away
  split_case spaced{std::string(100, ' ') + "INBOX", "", "", "INBOX", ""};
  expect_split(spaced);
}

TEST_F(PathTest, IsSingleByteAt) {
  use_shift_jis();
  const std::string text = "A\x95\x5C\x81";  // single, lead, second, lone lead
  EXPECT_TRUE(is_single_byte_at(text, 0));
  EXPECT_FALSE(is_single_byte_at(text, 1));
  EXPECT_FALSE(is_single_byte_at(text, 2));
  EXPECT_FALSE(is_single_byte_at(text, 3));
  EXPECT_TRUE(is_single_byte_at(text, 4));                          // past the end
  EXPECT_TRUE(is_single_byte_at(std::string("\x95\0\x5C", 3), 2));  // text ends at the NUL
  // "/" is never a second byte; the lead byte before it stands alone.
  EXPECT_TRUE(is_single_byte_at("\x81/\x95\x5C", 1));
  EXPECT_FALSE(is_single_byte_at("\x81/\x95\x5C", 3));
}

TEST_F(PathTest, NamesMatchIgnoringCase) {
  struct match_case {
    std::string a, b;
    bool without_table, with_table;
  };
  // ア is 83h 41h and ツ 83h 61h: second bytes with the values of "A" and "a".
  const match_case cases[] = {
      {"INBOX.MBX", "inbox.mbx", true, true},
      {"InBox.Mbx", "iNbOX.MBX", true, true},
      {"INBOX.MBX", "INBOX.MBX", true, true},
      {"INBOX", "INBOX.MBX", false, false},
      {"", "", true, true},
      // Only ASCII letters have a case; "@" and "`" lie next to them.
      {"@[", "`{", false, false},
      {"\xC9", "\xE9", false, false},
      {"\x83\x41", "\x83\x61", true, false},
      {"\x83\x41"
       "BOX",
       "\x83\x41"
       "box",
       true, true},
      {"A\x83\x41", "a\x83\x41", true, true},
      // A lone lead byte at the end.
      {"A\x83", "a\x83", true, true},
  };
  for (const match_case& c : cases) {
    EXPECT_EQ(names_match_ignoring_case(c.a, c.b), c.without_table) << visible(c.a);
    EXPECT_EQ(names_match_ignoring_case(c.b, c.a), c.without_table) << visible(c.a);
  }
  use_shift_jis();
  for (const match_case& c : cases) {
    EXPECT_EQ(names_match_ignoring_case(c.a, c.b), c.with_table) << visible(c.a);
    EXPECT_EQ(names_match_ignoring_case(c.b, c.a), c.with_table) << visible(c.a);
  }
}

TEST_F(PathTest, MergePath) {
  struct merge_case {
    std::string drive, directory, name, extension;
    char separator;
    std::string path;
  };
  const merge_case cases[] = {
      {"C:", "\\MAIL", "INBOX", "MBX", '\\', "C:\\MAIL\\INBOX.MBX"},
      {"C:", "\\MAIL\\", "INBOX", "MBX", '\\', "C:\\MAIL\\INBOX.MBX"},
      {"", "mail/", "inbox", ".MBX", '\\', "mail/inbox.MBX"},
      {"", "", "", "MBX", '\\', ".MBX"},
      {"C:", "", "", "", '\\', "C:"},
      {"", "", "NAME", "", '\\', "NAME"},
      {"", "\\MAIL\\..", "", "MBX", '\\', "\\MAIL\\..\\.MBX"},
      // The host's own separator goes only where none ends the directory.
      {"", "..", "", ".MBX", '/', "../.MBX"},
      {"", "mail/", "inbox", ".MBX", '/', "mail/inbox.MBX"},
      {"", "C\\", "X", ".MBX", '/', "C\\X.MBX"},
  };
  for (const merge_case& c : cases) {
    EXPECT_EQ(merge_path(c.drive, c.directory, c.name, c.extension, c.separator).view(), c.path)
        << c.path;
  }
  // A directory ending in the second byte of 表 still gets its "\".
  use_shift_jis();
  EXPECT_EQ(merge_path("", "\\\x95\x5C", "A", "MBX").view(), "\\\x95\x5C\\A.MBX");
  set_lead_byte_ranges(nullptr, 0);
  EXPECT_EQ(merge_path("", "\\\x95\x5C", "A", "MBX").view(),
            "\\\x95\x5C"
            "A.MBX");
}

TEST_F(PathTest, NamesOfAFolderJob) {
  struct names_case {
    std::string argument;
    char separator;
    std::string folder_path, work_name, mailbox_name, new_mailbox_name;
  };
  const names_case cases[] = {
      {"C:\\MAIL\\INBOX", '\\', "C:\\MAIL\\INBOX.MBX", "INBOX.$$$", "INBOX", "INBOX.$$M"},
      {"INBOX.TXT", '\\', "INBOX.MBX", "INBOX.$$$", "INBOX", "INBOX.$$M"},
      {"LONGFOLDERNAME.MBX", '\\', "LONGFOLD.MBX", "LONGFOLD.$$$", "LONGFOLD", "LONGFOLD.$$M"},
      {"C:\\MAIL\\", '\\', "C:\\MAIL\\.MBX", ".$$$", "", ".$$M"},
      {"*.MBX", '\\', "*.MBX", "*.$$$", "*", "*.$$M"},
      {"mail/inbox", '/', "mail/inbox.MBX", "inbox.$$$", "inbox", "inbox.$$M"},
      {"..", '/', "../.MBX", ".$$$", "", ".$$M"},
      {"..", '\\', "..\\.MBX", ".$$$", "", ".$$M"},
      {"MAIL.MBX.MBX", '/', "MAIL.MBX.MBX", "MAIL.MBX.$$$", "MAIL.MBX", "MAIL.MBX.$$M"},
  };
  for (const names_case& c : cases) {
    job_names names = names_for(c.argument, c.separator);
    EXPECT_EQ(names.folder_path.view(), c.folder_path) << c.argument;
    EXPECT_EQ(names.work_name.view(), c.work_name) << c.argument;
    EXPECT_EQ(names.mailbox_name.view(), c.mailbox_name) << c.argument;
    EXPECT_EQ(names.new_mailbox_name.view(), c.new_mailbox_name) << c.argument;
  }
}

TEST_F(PathTest, MailboxNamesThatWouldReplaceAFolder) {
  const std::pair<const char*, bool> cases[] = {
      {"MAIL.MBX", true}, {"a.mbx", true},   {".MbX", true},    {"MAIL", false},
      {"MBX", false},     {"A.MBXX", false}, {"A.MB", false},   {"A.MBX.", false},
      {"", false},        {"X.TXT", false},  {"A.B.MBX", true},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(has_folder_extension(name), expected) << name;
}

TEST(CodeSetTest, ShiftJisNames) {
  const std::pair<const char*, bool> cases[] = {
      {"SHIFT_JIS", true},       {"shift-jis", true},       {"SJIS", true},
      {"CP932", true},           {"cp_932", true},          {"WINDOWS-31J", true},
      {"MS_KANJI", true},        {"ms-kanji", true},        {"UTF-8", false},
      {"EUC-JP", false},         {"ANSI_X3.4-1968", false}, {"", false},
      {"SHIFT_JISX0213", false}, {"SJIS-", true},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(is_shift_jis_code_set(name), expected) << name;
}

}  // namespace
}  // namespace tavro
