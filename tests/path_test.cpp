// The DOS path rules: the split and join tables, with and without the
// Shift_JIS lead-byte table, under the DOS limits and those of long names;
// the name cut by Shift_JIS length; and the names a folder job derives from
// its argument.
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

void expect_split(const split_case& c, path_limits limits) {
  path_parts parts = split_path(c.text, limits);
  EXPECT_EQ(visible(std::string(parts.drive)), visible(c.drive)) << visible(c.text);
  EXPECT_EQ(visible(std::string(parts.directory)), visible(c.directory)) << visible(c.text);
  EXPECT_EQ(visible(std::string(parts.name)), visible(c.name)) << visible(c.text);
  EXPECT_EQ(visible(std::string(parts.extension)), visible(c.extension)) << visible(c.text);
}

constexpr path_limits BOTH_LIMITS[] = {path_limits::dos, path_limits::long_names};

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
  for (path_limits limits : BOTH_LIMITS) {
    for (const split_case& c : COMMON_CASES) expect_split(c, limits);
  }
}

TEST_F(PathTest, SplitTableWithShiftJisLeadBytes) {
  use_shift_jis();
  for (path_limits limits : BOTH_LIMITS) {
    for (const split_case& c : COMMON_CASES) expect_split(c, limits);
  }
}

TEST_F(PathTest, DoubleByteSecondByteIsNoSeparator) {
  // 表 is 0x95 0x5C: its second byte has the value of "\".
  const split_case with_table[] = {
      {"\x95\x5C.MBX", "", "", "\x95\x5C", ".MBX"},
      {"C:\\\x95\x5C\\\x95\x5C", "C:", "\\\x95\x5C\\", "\x95\x5C", ""},
      // A ":" that is a second byte is an ordinary byte.
      {"\x81:\\", "", "\x81:\\", "", ""},
      // "/" separates even right after a lead byte, as the file system
      // takes it: "あ/A" typed in UTF-8 is E3 81 82 "/" "A".
      {"\x81/A", "", "\x81/", "A", ""},
      {"\xE3\x81\x82/A", "", "\xE3\x81\x82/", "A", ""},
  };
  use_shift_jis();
  for (path_limits limits : BOTH_LIMITS) {
    for (const split_case& c : with_table) expect_split(c, limits);
  }
  // A cut inside a double-byte character keeps the lone lead byte under the
  // DOS limits; a host with long names cuts before the character.
  expect_split({"ABCDEFG\x95\x5C.MBX", "", "", "ABCDEFG\x95", ".MBX"}, path_limits::dos);
  expect_split({"ABCDEFG\x95\x5C.MBX", "", "", "ABCDEFG", ".MBX"}, path_limits::long_names);

  const split_case without_table[] = {
      {"\x95\x5C.MBX", "", "\x95\x5C", "", ".MBX"},
      {"\x81:\\", "\x81:", "\\", "", ""},
  };
  set_lead_byte_ranges(nullptr, 0);
  for (path_limits limits : BOTH_LIMITS) {
    for (const split_case& c : without_table) expect_split(c, limits);
  }
}

TEST_F(PathTest, OnlyTheFirst80BytesAreSplitUnderTheDosLimits) {
  std::string directory = "\\" + std::string(70, 'D') + "\\";  // 72 bytes
  split_case c{directory + "ABCDEFGH.MBX", "", directory.substr(0, DOS_DIRECTORY_MAX), "ABCDEFGH",
               ""};
  expect_split(c, path_limits::dos);  // the extension lies past byte 80 and is cut away
  split_case spaced{std::string(100, ' ') + "INBOX", "", "", "INBOX", ""};
  expect_split(spaced, path_limits::dos);
}

TEST_F(PathTest, LongNamesKeepTheWholeArgumentAndDirectory) {
  std::string directory = "/" + std::string(300, 'D') + "/\xE3\x83\xA1\xE3\x83\xBC\xE3\x83\xAB/";
  expect_split({directory + "ABCDEFGHIJ.MBOX", "", directory, "ABCDEFGH", ".MBO"},
               path_limits::long_names);
  expect_split({std::string(100, ' ') + "C:\\" + std::string(90, 'x') + "\\INBOX",
                "C:", "\\" + std::string(90, 'x') + "\\", "INBOX", ""},
               path_limits::long_names);
  path_parts parts = split_path("mail/LONGFOLDERNAME.TXT", path_limits::long_names);
  EXPECT_EQ(parts.written_name, "LONGFOLDERNAME");
  EXPECT_EQ(parts.name, "LONGFOLD");
}

TEST_F(PathTest, NameCutByShiftJisLength) {
  struct cut_case {
    std::string text;
    bool lead_bytes;
    size_t max;
    std::string kept;
  };
  // In UTF-8: メ E3 83 A1, ー E3 83 BC, ル E3 83 AB, 箱 E7 AE B1, 受 E5 8F 97,
  // 信 E4 BF A1, 控 E6 8E A7, え E3 81 88, 年 E5 B9 B4, half-width ｱ EF BD B1,
  // 😀 F0 9F 98 80 (no Shift_JIS code: counted as 2). In Shift_JIS: 受 8E F3,
  // 信 90 4D, 箱 94 A0, 表 95 5C.
  const std::string me = "\xE3\x83\xA1", long_mark = "\xE3\x83\xBC", ru = "\xE3\x83\xAB";
  const std::string box = "\xE7\xAE\xB1", ju = "\xE5\x8F\x97", shin = "\xE4\xBF\xA1";
  const std::string hikae = "\xE6\x8E\xA7", e = "\xE3\x81\x88", year = "\xE5\xB9\xB4";
  const std::string half_a = "\xEF\xBD\xB1", smile = "\xF0\x9F\x98\x80";
  const cut_case cases[] = {
      {me + long_mark + ru + box, false, 8, me + long_mark + ru + box},
      {ju + shin + box, false, 8, ju + shin + box},
      {ju + shin + box + hikae + e, false, 8, ju + shin + box + hikae},
      {"2024" + year + me + long_mark + ru, false, 8, "2024" + year + me},
      {"backup1" + ju + shin, false, 8, "backup1"},
      {"LONGFOLDERNAME", false, 8, "LONGFOLD"},
      {"ABCDEFGH", false, 8, "ABCDEFGH"},
      {"", false, 8, ""},
      // Half-width katakana take one byte of Shift_JIS, three of UTF-8.
      {std::string() + half_a + half_a + half_a + half_a + half_a + half_a + half_a + half_a +
           half_a,
       false, 8,
       std::string() + half_a + half_a + half_a + half_a + half_a + half_a + half_a + half_a},
      {"ABCDEF" + smile + "G", false, 8, "ABCDEF" + smile},
      {"ABCDEFG" + smile, false, 8, "ABCDEFG"},
      // Bytes that are no valid UTF-8 count one each: a lone lead byte, an
      // overlong form, a surrogate, a sequence cut short.
      {"ABCDEFG\xE3\x83", false, 8, "ABCDEFG\xE3"},
      {"\xC0\x80\xED\xA0\x80\xFF\x80\x80\x80", false, 8, "\xC0\x80\xED\xA0\x80\xFF\x80\x80"},
      {"ABCDEF\xE3\x83" + me, false, 8, "ABCDEF\xE3\x83"},
      // The extension's 4, its dot included.
      {".TEXT", false, 4, ".TEX"},
      {"." + me + long_mark, false, 4, "." + me},
      // With lead bytes, a lead byte and the byte after it are one of 2,
      // whatever that byte is (95 5C is 表).
      {"\x8E\xF3\x90\x4D\x94\xA0", true, 8, "\x8E\xF3\x90\x4D\x94\xA0"},
      {"ABCDEFG\x95\x5C", true, 8, "ABCDEFG"},
      {"ABCDEF\x95\x5C", true, 8, "ABCDEF\x95\x5C"},
      {"\x8E\xF3\x90\x4D\x94\xA0\x8E\xF3\x90\x4D", true, 8, "\x8E\xF3\x90\x4D\x94\xA0\x8E\xF3"},
      // A lead byte at the end stands alone.
      {"ABCDEFG\x95", true, 8, "ABCDEFG\x95"},
      // Half-width katakana in Shift_JIS are single bytes (B1 is ｱ).
      {"\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1", true, 8, "\xB1\xB1\xB1\xB1\xB1\xB1\xB1\xB1"},
      // UTF-8 read with lead bytes: E3 83 is one of 2, A1 one of 1.
      {me + long_mark + ru, true, 4, "\xE3\x83\xA1"},
  };
  for (const cut_case& c : cases) {
    if (c.lead_bytes)
      use_shift_jis();
    else
      set_lead_byte_ranges(nullptr, 0);
    EXPECT_EQ(visible(std::string(cut_by_shift_jis_length(c.text, c.max))), visible(c.kept))
        << visible(c.text);
  }
}

TEST_F(PathTest, LastPartOfAFullName) {
  struct last_part_case {
    bool shift_jis;
    std::string path, part;
  };
  const last_part_case cases[] = {
      {false, "C:\\MAIL\\INBOX.MBX", "INBOX.MBX"},
      {false, "INBOX", "INBOX"},
      {false, "C:\\MAIL\\", ""},
      // 表 is 95 5C: its second byte is "\" only where no lead bytes are in force.
      {true, "C:\\MAIL\\\x95\x5C.$$$", "\x95\x5C.$$$"},
      {false, "C:\\MAIL\\\x95\x5C.$$$", ".$$$"},
      {true, "C:\\\x95\x5C\\A", "A"},
  };
  for (const last_part_case& c : cases) {
    if (c.shift_jis) use_shift_jis();
    EXPECT_EQ(last_part(c.path), c.part) << c.path << (c.shift_jis ? " (Shift_JIS)" : "");
    set_lead_byte_ranges(nullptr, 0);
  }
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
  auto merged = [](const std::string& drive, const std::string& directory, const std::string& name,
                   const std::string& extension, char separator = '\\') {
    fixed_text<FOLDER_PATH_MAX> path;
    path.assign("left over");
    bool fits = merge_path(drive, directory, name, extension, separator, &path);
    return fits ? std::string(path.view()) : "(too long: " + std::string(path.view()) + ")";
  };
  for (const merge_case& c : cases) {
    EXPECT_EQ(merged(c.drive, c.directory, c.name, c.extension, c.separator), c.path) << c.path;
  }
  // A directory ending in the second byte of 表 still gets its "\".
  use_shift_jis();
  EXPECT_EQ(merged("", "\\\x95\x5C", "A", "MBX"), "\\\x95\x5C\\A.MBX");
  set_lead_byte_ranges(nullptr, 0);
  EXPECT_EQ(merged("", "\\\x95\x5C", "A", "MBX"),
            "\\\x95\x5C"
            "A.MBX");
  // Nothing is cut: a path that does not fit is no path.
  std::string longest(FOLDER_PATH_MAX - 6, 'D');  // with "/A.MBX", FOLDER_PATH_MAX bytes
  EXPECT_EQ(merged("", longest + "/", "A", ".MBX"), longest + "/A.MBX");
  EXPECT_EQ(merged("", longest + "/", "AB", ".MBX"), "(too long: )");
}

TEST_F(PathTest, NamesOfAFolderJob) {
  struct names_case {
    std::string argument;
    char separator;
    std::string folder_path, work_name, mailbox_name, new_mailbox_name;
    std::string written_folder_path;  // under long names; empty: the cut changed nothing
  };
  const std::string ju = "\xE5\x8F\x97", shin = "\xE4\xBF\xA1", box = "\xE7\xAE\xB1";
  const std::string hikae = "\xE6\x8E\xA7", e = "\xE3\x81\x88";
  const names_case cases[] = {
      {"C:\\MAIL\\INBOX", '\\', "C:\\MAIL\\INBOX.MBX", "INBOX.$$$", "INBOX", "INBOX.$$M", ""},
      {"INBOX.TXT", '\\', "INBOX.MBX", "INBOX.$$$", "INBOX", "INBOX.$$M", ""},
      {"LONGFOLDERNAME.MBX", '\\', "LONGFOLD.MBX", "LONGFOLD.$$$", "LONGFOLD", "LONGFOLD.$$M",
       "LONGFOLDERNAME.MBX"},
      {"C:\\MAIL\\", '\\', "C:\\MAIL\\.MBX", ".$$$", "", ".$$M", ""},
      {"*.MBX", '\\', "*.MBX", "*.$$$", "*", "*.$$M", ""},
      {"mail/inbox", '/', "mail/inbox.MBX", "inbox.$$$", "inbox", "inbox.$$M", ""},
      {"..", '/', "../.MBX", ".$$$", "", ".$$M", ""},
      {"..", '\\', "..\\.MBX", ".$$$", "", ".$$M", ""},
      {"MAIL.MBX.MBX", '/', "MAIL.MBX.MBX", "MAIL.MBX.$$$", "MAIL.MBX", "MAIL.MBX.$$M", ""},
      {"old/" + ju + shin + box + hikae + e + ".mbx", '/',
       "old/" + ju + shin + box + hikae + ".MBX", ju + shin + box + hikae + ".$$$",
       ju + shin + box + hikae, ju + shin + box + hikae + ".$$M",
       "old/" + ju + shin + box + hikae + e + ".MBX"},
  };
  for (const names_case& c : cases) {
    job_names names = names_for(c.argument, c.separator, path_limits::long_names);
    EXPECT_EQ(names.folder_path.view(), c.folder_path) << c.argument;
    EXPECT_EQ(names.written_folder_path.view(), c.written_folder_path) << c.argument;
    EXPECT_EQ(names.work_name.view(), c.work_name) << c.argument;
    EXPECT_EQ(names.mailbox_name.view(), c.mailbox_name) << c.argument;
    EXPECT_EQ(names.new_mailbox_name.view(), c.new_mailbox_name) << c.argument;
  }
  // Under the DOS limits the name is cut as the system cuts it, and looked
  // for only so.
  job_names dos = names_for("LONGFOLDERNAME.MBX", '\\', path_limits::dos);
  EXPECT_EQ(dos.folder_path.view(), "LONGFOLD.MBX");
  EXPECT_EQ(dos.written_folder_path.view(), "");
  // A path too long to open is no path at all, never a shorter one.
  std::string deep(FOLDER_PATH_MAX, 'd');
  job_names too_long = names_for(deep + "/INBOX", '/', path_limits::long_names);
  EXPECT_EQ(too_long.folder_path.view(), "");
  EXPECT_EQ(too_long.mailbox_name.view(), "INBOX");
  // A directory so long that the path fits with the cut name but not with
  // the name as written: neither path is built, so that the shorter one is
  // never opened without the look for the name as written.
  const std::string deeper(FOLDER_PATH_MAX - 14, 'd');
  job_names cut_fits_only = names_for(deeper + "/LONGFOLDERNAME", '/', path_limits::long_names);
  EXPECT_TRUE(cut_fits_only.name_cut);
  EXPECT_EQ(cut_fits_only.folder_path.view(), "");
  EXPECT_EQ(cut_fits_only.written_folder_path.view(), "");
  EXPECT_EQ(cut_fits_only.mailbox_name.view(), "LONGFOLD");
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
