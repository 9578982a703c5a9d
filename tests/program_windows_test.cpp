// End-to-end cases that need a Windows host: DOS device names, arguments
// rebuilt from one command line, and file names in the ANSI code page, whose
// lead-byte table decides where a name begins.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>

#include "support/e2e.h"
#include "support/wine_links.h"

namespace tavro::testing {
namespace {

using Files = std::set<std::string>;

const std::string BODY = record() + "Subject: hi" + NUL + NUL + "From me" + NUL + "\x95\x5C" + NUL;
const std::string MAILBOX = MAILBOX_SEPARATOR + "Subject: hi\r\n>From me\r\n\x95\x5C\r\n\r\n";

// File names here are ANSI bytes, which std::filesystem would re-encode, so
// these helpers go through the ANSI functions of the system.
class WindowsProgramTest : public ProgramTest {
 protected:
  std::string ansi_path(const std::string& name) const { return dir_.string() + "\\" + name; }

  void make_directory(const std::string& name) const {
    ASSERT_TRUE(CreateDirectoryA(ansi_path(name).c_str(), nullptr)) << name;
  }

  void write_ansi(const std::string& name, const std::string& bytes) const {
    HANDLE file = CreateFileA(ansi_path(name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(file, INVALID_HANDLE_VALUE) << name;
    DWORD written = 0;
    BOOL ok = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    CloseHandle(file);
    ASSERT_TRUE(ok && written == bytes.size()) << name;
  }

  std::string read_ansi(const std::string& name) const {
    HANDLE file = CreateFileA(ansi_path(name).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    EXPECT_NE(file, INVALID_HANDLE_VALUE) << "cannot read " << name;
    std::string bytes;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0)
      bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
  }

  Files ansi_files() const {
    Files names;
    WIN32_FIND_DATAA entry;
    HANDLE search = FindFirstFileA(ansi_path("*").c_str(), &entry);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
      std::string name = entry.cFileName;
      if (name != "." && name != "..") names.insert(name);
    } while (FindNextFileA(search, &entry));
    FindClose(search);
    return names;
  }
};

TEST_F(WindowsProgramTest, DeviceNamesAreNotRead) {
  // NUL and AUX open as character devices, CON when there is a console.
  EXPECT_EQ(run({"CON", "NUL.MBX", "AUX.TXT"}).out,
            banner() + cannot_open("CON.MBX") + cannot_open("NUL.MBX") + cannot_open("AUX.MBX"));
  EXPECT_EQ(files(), Files{});
}

TEST_F(WindowsProgramTest, FolderUnderAnotherNameIsNeverWritten) {
  // A hard link gives the folder a second name: as the work file or as the
  // mailbox it would be written over while it is read.
  const std::string body = folder(record() + "Subject: kept" + NUL);
  for (const char* name : {"INBOX.$$$", "INBOX", "INBOX.$$M"}) {
    write("INBOX.MBX", body);
    ASSERT_TRUE(
        CreateHardLinkA(path(name).string().c_str(), path("INBOX.MBX").string().c_str(), nullptr))
        << name;
    EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + cannot_open(name)) << name;
    EXPECT_EQ(files(), (Files{"INBOX.MBX", name})) << name;
    EXPECT_EQ(read("INBOX.MBX"), body) << name;
    DeleteFileA(path(name).string().c_str());
  }
}

TEST_F(WindowsProgramTest, PlantedLinksLoseOnlyTheirNames) {
  // Another user of the directory plants a job's name as a symbolic link to
  // a file of theirs: the link goes (or is replaced), never their file.
  if (!under_wine()) GTEST_SKIP() << "planting Linux symbolic links needs wine";
  const std::string theirs = "a file of another user";
  for (const char* name : {"INBOX.$$$", "INBOX.$$M", "INBOX"}) {
    write("INBOX.MBX", folder(BODY));
    std::filesystem::create_directory(path("OTHER"));
    write("OTHER/THEIRS", theirs);
    ASSERT_TRUE(run_linux_shell("cd " + linux_path(dir_) + " && ln -s OTHER/THEIRS '" + name + "'",
                                path("ended.marker")))
        << name;
    EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + writing("INBOX")) << name;
    EXPECT_EQ(files(), (Files{"INBOX.MBX", "INBOX", "OTHER"})) << name;
    EXPECT_FALSE(linux_name_exists(path("INBOX.$$$"))) << name;
    EXPECT_FALSE(linux_name_exists(path("INBOX.$$M"))) << name;
    EXPECT_EQ(files("OTHER"), Files{"OTHER/THEIRS"}) << name;
    EXPECT_EQ(read("OTHER/THEIRS"), theirs) << name;
    EXPECT_EQ(read("INBOX"), MAILBOX) << name;
    DeleteFileA(path("INBOX").string().c_str());
  }
}

TEST_F(WindowsProgramTest, MailboxNamesCountAsWindowsOpensThem) {
  // Windows drops the trailing dots and spaces of a name: the mailbox
  // "A.MBX." would be the unrelated folder A.MBX.
  const std::string other = folder(record() + "Subject: another folder" + NUL);
  write("A.MBX", other);
  const std::pair<std::string, std::string> cases[] = {{"A.MBX..MBX", "A.MBX."},
                                                       {"A.MBX .MBX", "A.MBX "},
                                                       {"A.mbx..MBX", "A.mbx."},
                                                       {"A.MBX. .MBX", "A.MBX. "}};
  for (const auto& [folder_name, mailbox] : cases) {
    write(folder_name, folder(BODY));
    EXPECT_EQ(run({folder_name}).out, banner() + source(folder_name) + cannot_open(mailbox))
        << folder_name;
    EXPECT_EQ(files(), (Files{"A.MBX", folder_name})) << folder_name;
    EXPECT_EQ(read("A.MBX"), other) << folder_name;
    DeleteFileA(path(folder_name).string().c_str());
  }
}

TEST_F(WindowsProgramTest, ArgumentsArriveByteForByte) {
  // Each argument is rebuilt by the C runtime from one command line: blanks,
  // quotes and backslashes must come back exactly.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"my box", "my box.MBX"},       {"dir with blank\\", "dir with blank\\.MBX"},
      {"a\\\\b c", "a\\\\b c.MBX"},   {"q\"t", "q\"t.MBX"},
      {"tab\there", "tab\there.MBX"},
  };
  expect_folder_paths(cases);
}

TEST_F(WindowsProgramTest, DoubleByteNamesUnderCodePage932) {
  if (GetACP() != 932) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
  // Second bytes 0x5C in both lead-byte ranges: 表 (0x95), ソ (0x83), 濬 (0xE0).
  const std::string hyo = "\x95\x5C", so = "\x83\x5C", shun = "\xE0\x5C";
  make_directory(so);
  write_ansi(hyo + ".MBX", folder(BODY));
  write_ansi(so + "\\" + shun + ".MBX", folder(BODY));
  // The name "表LONGNAME" is cut to 8 bytes, 表 included.
  EXPECT_EQ(run({hyo + ".MBX", so + "\\" + shun, hyo + "LONGNAME"}).out,
            banner() + source(hyo + ".MBX") + writing(hyo) + source(so + "\\" + shun + ".MBX") +
                writing(shun) + cannot_open(hyo + "LONGNA.MBX"));
  EXPECT_EQ(ansi_files(), (Files{hyo, hyo + ".MBX", so, shun}));
  EXPECT_EQ(read_ansi(hyo), MAILBOX);
  EXPECT_EQ(read_ansi(shun), MAILBOX);
}

// Names in Japanese and long paths under code page 932: the argument and
// its directory are used whole; the name is cut to 8 bytes of Shift_JIS
// before a character that would not fit; the folder is looked for under the
// name as written first (the file system matches either letter case), then
// under the cut name; the mailbox takes the cut name.
TEST_F(WindowsProgramTest, JapaneseAndLongNamesUnderCodePage932) {
  if (GetACP() != 932) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 932";
  struct name_case {
    std::vector<std::string> entries;  // "PATH" a folder whose message is PATH, "PATH\" a directory
    std::string argument;
    std::string read;     // the entry whose folder is converted; empty: cannot-open
    std::string shown;    // the path in the source or cannot-open message
    std::string mailbox;  // the mailbox made, where one is
  };
  // 受信箱控え in Shift_JIS, and ABCDEFGあ, whose あ lies across the cut;
  // 表 (95 5C) within the 8 bytes.
  const std::string ju_shin_bako = "\x8E\xF3\x90\x4D\x94\xA0";
  const std::string five = ju_shin_bako + "\x8D\x54\x82\xA6", four = five.substr(0, 8);
  const std::string across = "ABCDEFG\x82\xA0", hyo = "\x95\x5C";
  // 100 bytes of Japanese (メール 83 81 81 5B 83 8B, sixteen times, and 箱
  // twice) as one directory.
  std::string japanese;
  for (int i = 0; i < 16; ++i) japanese += "\x83\x81\x81\x5B\x83\x8B";
  japanese += "\x94\xA0\x94\xA0\\";
  // 120 bytes, of which the first 80 would have named "ccc…\ddddd.MBX".
  const std::string deep =
      "longd\\aaaaaaaaaaaaaaa\\bbbbbbbbbbbbbbbbbbbbbbbbb\\"
      "cccccccccccccccccccccccccc\\" +
      std::string(34, 'd') + "\\";
  const std::string cut_deep =
      "longd\\aaaaaaaaaaaaaaa\\bbbbbbbbbbbbbbbbbbbbbbbbb\\ccccccccccccccccc\\";
  const name_case cases[] = {
      {{ju_shin_bako + ".MBX"},
       ju_shin_bako,
       ju_shin_bako + ".MBX",
       ju_shin_bako + ".MBX",
       ju_shin_bako},
      {{five + ".MBX"}, five, five + ".MBX", five + ".MBX", four},
      {{four + ".MBX"}, five, four + ".MBX", four + ".MBX", four},
      {{five + ".MBX", four + ".MBX"}, five, five + ".MBX", five + ".MBX", four},
      {{ju_shin_bako + ".MBX"}, five, "", four + ".MBX", ""},
      {{"ABCDEFG.MBX"}, across, "ABCDEFG.MBX", "ABCDEFG.MBX", "ABCDEFG"},
      {{"ABCDEF" + hyo + ".MBX"},
       "ABCDEF" + hyo + "X",
       "ABCDEF" + hyo + ".MBX",
       "ABCDEF" + hyo + ".MBX",
       "ABCDEF" + hyo},
      {{"LONGFOLDERNAME.MBX", "LONGFOLD.MBX"},
       "LONGFOLDERNAME",
       "LONGFOLDERNAME.MBX",
       "LONGFOLDERNAME.MBX",
       "LONGFOLD"},
      {{"longfold.mbx"}, "LONGFOLDERNAME", "longfold.mbx", "LONGFOLD.MBX", "LONGFOLD"},
      // A directory has the name as written: the cut one is not read in its
      // place.
      {{"LONGFOLDERNAME.MBX\\", "LONGFOLD.MBX"}, "LONGFOLDERNAME", "", "LONGFOLDERNAME.MBX", ""},
      {{japanese, japanese + ju_shin_bako + ".MBX"},
       japanese + ju_shin_bako,
       japanese + ju_shin_bako + ".MBX",
       japanese + ju_shin_bako + ".MBX",
       ju_shin_bako},
      {{"longd\\", "longd\\aaaaaaaaaaaaaaa\\",
        "longd\\aaaaaaaaaaaaaaa\\bbbbbbbbbbbbbbbbbbbbbbbbb\\", deep.substr(0, 75), deep, cut_deep,
        deep + "SAMPLE.MBX", cut_deep + "ddddd.MBX"},
       deep + "SAMPLE",
       deep + "SAMPLE.MBX",
       deep + "SAMPLE.MBX",
       "SAMPLE"},
  };
  int row = 0;
  for (const name_case& c : cases) {
    const std::string where = "names" + std::to_string(++row);
    const std::string shown = where + ": " + c.argument;
    make_directory(where);
    for (const std::string& entry : c.entries) {
      if (entry.back() == '\\') {
        make_directory(where + "\\" + entry);
      } else {
        write_ansi(where + "\\" + entry, folder(record() + "Subject: " + entry + NUL));
      }
    }
    run_result result = run_program(TAVRO_PROGRAM, {c.argument}, ansi_path(where), environment());
    if (c.read.empty()) {
      EXPECT_EQ(result.out, banner() + cannot_open(c.shown)) << shown;
      continue;
    }
    EXPECT_EQ(result.out, banner() + source(c.shown) + writing(c.mailbox)) << shown;
    EXPECT_EQ(read_ansi(where + "\\" + c.mailbox),
              MAILBOX_SEPARATOR + "Subject: " + c.read + "\r\n\r\n")
        << shown;
  }
}

TEST_F(WindowsProgramTest, NoLeadBytesUnderCodePage1252) {
  if (GetACP() != 1252) GTEST_SKIP() << "ANSI code page " << GetACP() << ", not 1252";
  // Here 0x5C is a separator, so "LONGNAME" is the whole name and stays
  // uncut. (Under the C locale wine cannot store such names on disk, so only
  // the folder path shows it.)
  EXPECT_EQ(run({"\x95\x5CLONGNAME"}).out, banner() + cannot_open("\x95\\LONGNAME.MBX"));
}

}  // namespace
}  // namespace tavro::testing
