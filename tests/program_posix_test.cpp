// End-to-end cases that need a POSIX host: symlinks to devices that fail,
// locales, and file types that only POSIX has.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "support/e2e.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::set<std::string>;
using PosixProgramTest = ProgramTest;

const std::string BODY = record() + "Subject: hi" + NUL + NUL + "text" + NUL;

TEST_F(PosixProgramTest, MessagesShownInUtf8) {
  write("GOOD.MBX", folder(BODY));
  write("BAD.MBX", "JMF");
  fs::create_symlink("/proc/self/mem", path("MEM.MBX"));
  write("DIR.MBX", folder(BODY));
  fs::create_directory(path("DIR"));
  std::string out = run({"MISSING", "BAD", "MEM", "GOOD", "DIR"}, "C.UTF-8").out;
  EXPECT_EQ(out, banner() +
                     "エラー： MISSING.MBX を開けません。\n"
                     "変換元： BAD.MBX\n"
                     "エラー： ファイルの形式が違います。\n"
                     "変換元： MEM.MBX\n"
                     "エラー： MEM.MBX を読み込めません。\n"
                     "変換元： GOOD.MBX\n"
                     "出力中： GOOD\n"
                     "変換元： DIR.MBX\n"
                     "エラー： DIR を開けません。\n");
}

TEST_F(PosixProgramTest, ArgumentBytesAreShownUnchangedInUtf8) {
  // A Shift_JIS name in a UTF-8 locale: the text is converted, the name is not.
  std::string out = run({"\x95\x5C"}, "C.UTF-8").out;
  EXPECT_EQ(out, banner() + "エラー： \x95\x5C.MBX を開けません。\n");
}

TEST_F(PosixProgramTest, NameControlBytesReachATerminalAsMarks) {
  // `tavro *` in a directory holding such names: on a terminal an ESC
  // sequence would clear the screen and a CR draw a line of its own over
  // the message; a file or a pipe gets the names' bytes as they are.
  const std::string CLEAR = "\x1B[2J\x1B[H";
  // In a directory part, which is cut only after 65 bytes.
  const std::string OVER =
      std::string("X\r") + "\xE5\x87\xBA\xE5\x8A\x9B\xE4\xB8\xAD\xEF\xBC\x9A INBOX/A";
  write(CLEAR + ".MBX", folder(BODY));
  const std::vector<std::string> arguments = {CLEAR, OVER, "\x7F\x01"};
  auto expected = [&](const std::string& clear, const std::string& over, const std::string& odd) {
    return banner() + source(clear + ".MBX") + writing(clear) + cannot_open(over + ".MBX") +
           cannot_open(odd + ".MBX");
  };
  run_result shown = run_program(TAVRO_PROGRAM, arguments, dir_.string(), environment("C.UTF-8"),
                                 console_mode::terminal);
  EXPECT_EQ(shown.exit_code, 0) << shown.err;
  EXPECT_EQ(shown.out, expected("?[2J?[H", "X?" + OVER.substr(2), "??"));
  fs::remove(path(CLEAR));
  run_result piped = run(arguments, "C.UTF-8");
  EXPECT_EQ(piped.out, expected(CLEAR, OVER, "\x7F\x01"));
  EXPECT_EQ(files(), (Files{CLEAR, CLEAR + ".MBX"}));
}

TEST_F(PosixProgramTest, TextInEachLocale) {
  const char* locales = std::getenv("TAVRO_TEST_LOCPATH");
  if (locales == nullptr) GTEST_SKIP() << "no generated locales";
  const std::string locpath = std::string("LOCPATH=") + locales;
  write("BAD.MBX", "JMF5");
  // The name \xFF is no character in any of these sets: it is shown as given.
  const std::vector<std::string> arguments{"BAD", "\xFF"};
  auto expected_in = [](text_set set) {
    return banner() + source("BAD.MBX", set) + bad_format(set) + cannot_open("\xFF.MBX", set);
  };
  const std::string utf8 = expected_in(text_set::utf8);
  const std::string euc_jp =
      banner() + "\xca\xd1\xb4\xb9\xb8\xb5\xa1\xa7 BAD.MBX\n" +
      "\xa5\xa8\xa5\xe9\xa1\xbc\xa1\xa7 \xa5\xd5\xa5\xa1\xa5\xa4\xa5\xeb\xa4\xce\xb7\xc1\xbc\xb0"
      "\xa4\xac\xb0\xe3\xa4\xa4\xa4\xde\xa4\xb9\xa1\xa3\n" +
      "\xa5\xa8\xa5\xe9\xa1\xbc\xa1\xa7 \xff.MBX \xa4\xf2\xb3\xab\xa4\xb1\xa4\xde\xa4\xbb\xa4\xf3"
      "\xa1\xa3\n";
  struct locale_case {
    std::vector<std::string> environment;
    std::string expected;
  };
  const locale_case cases[] = {
      // No set of their own for Japanese: UTF-8, as terminals read today.
      {{}, utf8},
      {{"LC_ALL=C"}, utf8},
      {{"LC_ALL=POSIX"}, utf8},
      {{"LC_ALL=en_US.ISO-8859-1", locpath}, utf8},
      // A locale that is not installed falls back to the C locale.
      {{"LANG=ja_JP.UTF-8", "LOCPATH=" + dir_.string()}, utf8},
      {{"LC_ALL=C.UTF-8"}, utf8},
      {{"LANG=ja_JP.UTF-8", locpath}, utf8},
      {{"LC_ALL=ja_JP.SJIS", locpath}, expected_in(text_set::shift_jis)},
      {{"LC_ALL=ja_JP.EUC-JP", locpath}, euc_jp},
      {{"LANG=ja_JP.EUC-JP", locpath}, euc_jp},
  };
  for (const locale_case& c : cases) {
    std::string shown = ::testing::PrintToString(c.environment);
    run_result result = run_program(TAVRO_PROGRAM, arguments, dir_.string(), c.environment);
    EXPECT_EQ(result.exit_code, 0) << shown;
    EXPECT_EQ(result.err, "") << shown;
    EXPECT_EQ(result.out, c.expected) << shown;
  }
}

TEST_F(PosixProgramTest, ConversionModulesAreLoadedOnlyWhenATextNeedsThem) {
  const char* locales = std::getenv("TAVRO_TEST_LOCPATH");
  if (locales == nullptr) GTEST_SKIP() << "no generated locales";
  // The dynamic loader lists every module it loads; the C library's
  // character set conversions live in its gconv directory.
  auto loads_conversions = [&](const std::string& locale,
                               const std::vector<std::string>& arguments) {
    run_result result =
        run_program(TAVRO_PROGRAM, arguments, dir_.string(),
                    {"LC_ALL=" + locale, std::string("LOCPATH=") + locales, "LD_DEBUG=files"});
    return result.err.find("/gconv/") != std::string::npos;
  };
  // EUC-JP needs iconv, but not for the banner alone.
  EXPECT_FALSE(loads_conversions("ja_JP.EUC-JP", {}));
  EXPECT_TRUE(loads_conversions("ja_JP.EUC-JP", {"X"}));
  // UTF-8 and the C locale's texts come from the built-in table.
  EXPECT_FALSE(loads_conversions("ja_JP.UTF-8", {"X"}));
  EXPECT_FALSE(loads_conversions("C", {"X"}));
}

TEST_F(PosixProgramTest, FolderReadFailureIsReported) {
  fs::create_symlink("/proc/self/mem", path("INBOX.MBX"));
  write("INBOX.$$$", "old work");
  write("INBOX", "old mailbox");
  EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + cannot_read("INBOX.MBX"));
  // The read failed before the work file was opened: both old files stay.
  EXPECT_EQ(read("INBOX.$$$"), "old work");
  EXPECT_EQ(read("INBOX"), "old mailbox");
}

TEST_F(PosixProgramTest, DoubleByteNameInAShiftJisLocale) {
  const char* locales = std::getenv("TAVRO_TEST_LOCPATH");
  if (locales == nullptr) GTEST_SKIP() << "no generated Shift_JIS locale";
  const std::string name = "\x95\x5C";  // 表: its second byte is 0x5C
  write(name + ".MBX", folder(BODY));
  run_result result = run({name + ".MBX"}, "ja_JP.SJIS", {std::string("LOCPATH=") + locales});
  EXPECT_EQ(result.out, banner() + source(name + ".MBX", text_set::shift_jis) +
                            writing(name, text_set::shift_jis));
  EXPECT_EQ(files(), (Files{name, name + ".MBX"}));

  // Without the lead-byte table the 0x5C is a separator and the name is empty.
  fs::remove(path(name));
  result = run({name + ".MBX"}, "C");
  EXPECT_EQ(result.out, banner() + source(name + ".MBX") + cannot_open(""));
  EXPECT_EQ(files(), (Files{".$$$", name + ".MBX"}));
}

// A folder whose message is its own path `entry`.
std::string folder_of(const std::string& entry) {
  return folder(record() + "Subject: " + entry + NUL);
}

class LookupTest : public PosixProgramTest {
 protected:
  // Makes the directory `where` with `entries`: "PATH" a folder_of(PATH),
  // "PATH/" a directory, "PATH>TARGET" a symlink.
  void make_entries(const std::string& where, const std::vector<std::string>& entries) const {
    fs::create_directory(path(where));
    for (const std::string& entry : entries) {
      size_t arrow = entry.find('>');
      fs::path at = path(where) / entry.substr(0, arrow);
      fs::create_directories(at.parent_path());
      if (arrow != std::string::npos) {
        fs::create_symlink(entry.substr(arrow + 1), at);
      } else if (entry.back() == '/') {
        fs::create_directory(at);
      } else {
        write(where + "/" + entry, folder_of(entry));
      }
    }
  }

  // Makes the directory `where` with `entries`, runs the program there on
  // `argument` in `locale` (from the generated locales at `locales`), and
  // checks what it did: where `converted` is empty, the cannot-open message
  // for `shown` and nothing made; else `shown` opened and converted into
  // the mailbox `mailbox`, which holds the message of the entry `converted`.
  void expect_lookup(const std::string& where, const std::vector<std::string>& entries,
                     const std::string& argument, const std::string& locale, const char* locales,
                     const std::string& converted, const std::string& shown,
                     const std::string& mailbox) const {
    const std::string label = where + ": " + argument;
    make_entries(where, entries);
    Files before = files(where);
    run_result result = run_program(TAVRO_PROGRAM, {argument}, path(where).string(),
                                    environment(locale, {std::string("LOCPATH=") + locales}));
    text_set set = locale == "ja_JP.SJIS" ? text_set::shift_jis : text_set::utf8;
    if (converted.empty()) {
      EXPECT_EQ(result.out, banner() + cannot_open(shown, set)) << label;
      EXPECT_EQ(files(where), before) << label;
      return;
    }
    EXPECT_EQ(result.out, banner() + source(shown, set) + writing(mailbox, set)) << label;
    before.insert(where + "/" + mailbox);
    EXPECT_EQ(files(where), before) << label;
    EXPECT_EQ(read(where + "/" + mailbox), MAILBOX_SEPARATOR + "Subject: " + converted + "\r\n\r\n")
        << label;
  }
};

// A folder that is there in another letter case is found as DOS finds it:
// each component of the path as written if it exists, else the one entry
// that matches it without regard to ASCII case. The names shown and made
// keep the argument's bytes.
TEST_F(LookupTest, FolderFoundWithoutRegardToCase) {
  const char* locales = std::getenv("TAVRO_TEST_LOCPATH");
  if (locales == nullptr) GTEST_SKIP() << "no generated Shift_JIS locale";
  // Entries as make_entries takes them.
  struct lookup_case {
    std::vector<std::string> entries;
    std::string argument, locale;
    std::string read;  // the entry whose folder is converted; empty: cannot-open
    // The mailbox, where it is not the part of the argument after its last
    // "/".
    std::string name = "";
  };
  const std::string aa = "\x83\x41", tsu = "\x83\x61";  // ア and ツ: second bytes 'A' and 'a'
  const lookup_case cases[] = {
      {{"sample.mbx"}, "sample.mbx", "C", "sample.mbx"},
      {{"INBOX.MBX"}, "inbox", "C", "INBOX.MBX"},
      {{"InBox.Mbx"}, "INBOX", "C", "InBox.Mbx"},
      {{"inbox.mbx"}, "INBOX", "C", "inbox.mbx"},
      {{"Mail/Old/INBOX.MBX"}, "mail/OLD/inbox", "C", "Mail/Old/INBOX.MBX"},
      {{"メール/INBOX.MBX"}, "メール/inbox", "C.UTF-8", "メール/INBOX.MBX"},
      {{"a.MBX"}, "b", "C", ""},
      // Several entries match: none is guessed.
      {{"inbox.mbx", "INBOX.MBX"}, "Inbox", "C", ""},
      {{"mail/A.MBX", "MAIL/A.MBX"}, "Mail/a", "C", ""},
      // An exact match wins, also a directory without the folder, also a
      // link that leads nowhere.
      {{"inbox.MBX", "INBOX.MBX"}, "inbox", "C", "inbox.MBX"},
      {{"mail/", "MAIL/B.MBX"}, "mail/B", "C", ""},
      {{"inbox.MBX>gone", "INBOX.MBX"}, "inbox", "C", ""},
      // The one match must still be a folder file.
      {{"INBOX.MBX/"}, "inbox", "C", ""},
      // The second byte of a double-byte character is never taken for a
      // letter under a lead-byte table; without one it is a letter.
      {{aa + ".MBX"}, tsu, "ja_JP.SJIS", ""},
      {{aa + "BOX.MBX"}, aa + "box", "ja_JP.SJIS", aa + "BOX.MBX"},
      {{aa + ".MBX"}, tsu, "C", aa + ".MBX"},
      // Links are followed as the file system follows them.
      {{"store/IN.MBX", "LINK.MBX>store/IN.MBX"}, "link", "C", "store/IN.MBX"},
      {{"store/IN.MBX", "Mail>store"}, "mail/in", "C", "store/IN.MBX"},
      // "\\" separates directories as "/" does, unless it is the second byte
      // of a double-byte character (表 is 95 5C); a name that holds it as
      // written is found as written.
      {{"Mail/Old/INBOX.MBX"}, "Mail\\Old\\INBOX", "C", "Mail/Old/INBOX.MBX", "INBOX"},
      {{"mail/inbox.mbx"}, "MAIL\\INBOX", "C", "mail/inbox.mbx", "INBOX"},
      {{"\x95\x5Cx.MBX"}, "\x95\x5CX", "ja_JP.SJIS", "\x95\x5Cx.MBX"},
      {{"a\\b.MBX"}, "a\\b", "C", "a\\b.MBX", "b"},
  };
  int row = 0;
  for (const lookup_case& c : cases) {
    // The argument's extension gives way to .MBX; the mailbox is its name.
    size_t slash = c.argument.rfind('/');
    size_t start = slash == std::string::npos ? 0 : slash + 1;
    size_t dot = c.argument.find('.', start);
    const std::string folder_path = c.argument.substr(0, dot) + ".MBX";
    const std::string name = c.name.empty() ? c.argument.substr(start, dot - start) : c.name;
    expect_lookup("row" + std::to_string(++row), c.entries, c.argument, c.locale, locales, c.read,
                  folder_path, name);
  }
}

// Names in Japanese and long paths: the argument and its directory are
// used whole; the name is cut to 8 bytes of Shift_JIS, never inside a
// character; the folder is looked for under the name as written first
// (as DOS finds it, if need be), then under the cut name; the work file and
// the mailbox take the cut name; the source line shows the path opened and
// the cannot-open message the one with the cut name.
TEST_F(LookupTest, JapaneseAndLongNames) {
  const char* locales = std::getenv("TAVRO_TEST_LOCPATH");
  if (locales == nullptr) GTEST_SKIP() << "no generated Shift_JIS locale";
  struct name_case {
    std::vector<std::string> entries;  // as make_entries takes them
    std::string argument, locale;
    std::string read;     // the entry whose folder is converted; empty: cannot-open
    std::string shown;    // the path in the source or cannot-open message
    std::string mailbox;  // the mailbox made, where one is
  };
  // 120 bytes, of which the first 80 would have named "ccc…/ddddd.MBX".
  const std::string deep =
      "longd/aaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbbb/cccccccccccccccccccccccccc/" +
      std::string(34, 'd') + "/";
  const std::string cut_deep = "longd/aaaaaaaaaaaaaaa/bbbbbbbbbbbbbbbbbbbbbbbbb/ccccccccccccccccc/";
  // 102 bytes of Japanese, in UTF-8.
  std::string japanese_directory;
  for (int i = 0; i < 11; ++i) japanese_directory += "メール";
  japanese_directory += "箱/";
  // In Shift_JIS: 受信箱控え, and ABCDEFGあ, whose あ (82 A0) lies across
  // the 8-byte cut.
  const std::string sjis_five = "\x8E\xF3\x90\x4D\x94\xA0\x8D\x54\x82\xA6";
  const std::string sjis_four = sjis_five.substr(0, 8);
  const std::string sjis_across = "ABCDEFG\x82\xA0";
  const name_case cases[] = {
      // 3, 4 and 5 Japanese letters; mixed with ASCII.
      {{"受信箱.MBX"}, "受信箱", "C.UTF-8", "受信箱.MBX", "受信箱.MBX", "受信箱"},
      {{"メール箱.MBX"}, "メール箱", "C.UTF-8", "メール箱.MBX", "メール箱.MBX", "メール箱"},
      {{"受信箱控え.MBX"}, "受信箱控え", "C.UTF-8", "受信箱控え.MBX", "受信箱控え.MBX", "受信箱控"},
      {{"2024年メール.MBX"},
       "2024年メール.mbx",
       "C.UTF-8",
       "2024年メール.MBX",
       "2024年メール.MBX",
       "2024年メ"},
      {{"backup1受信.MBX"}, "backup1受信", "C", "backup1受信.MBX", "backup1受信.MBX", "backup1"},
      // The name as written beside the cut one wins; the cut one alone is
      // found; neither, and the message names the cut one.
      {{"LONGFOLDERNAME.MBX", "LONGFOLD.MBX"},
       "LONGFOLDERNAME",
       "C",
       "LONGFOLDERNAME.MBX",
       "LONGFOLDERNAME.MBX",
       "LONGFOLD"},
      {{"LONGFOLD.MBX"}, "LONGFOLDERNAME", "C", "LONGFOLD.MBX", "LONGFOLD.MBX", "LONGFOLD"},
      {{"受信箱控.MBX"}, "受信箱控え", "C.UTF-8", "受信箱控.MBX", "受信箱控.MBX", "受信箱控"},
      {{"受信箱控え.MBX", "受信箱控.MBX"},
       "受信箱控え",
       "C.UTF-8",
       "受信箱控え.MBX",
       "受信箱控え.MBX",
       "受信箱控"},
      {{"受信箱.MBX"}, "受信箱控え", "C.UTF-8", "", "受信箱控.MBX", ""},
      // Something has the name as written and cannot be read: the cut one
      // is not read in its place.
      {{"LONGFOLDERNAME.MBX/", "LONGFOLD.MBX"},
       "LONGFOLDERNAME",
       "C",
       "",
       "LONGFOLDERNAME.MBX",
       ""},
      {{"LONGFOLDERNAME.MBX>gone", "LONGFOLD.MBX"},
       "LONGFOLDERNAME",
       "C",
       "",
       "LONGFOLDERNAME.MBX",
       ""},
      {{}, "LONGFOLDERNAME.TXT", "C", "", "LONGFOLD.MBX", ""},
      // In another letter case: the name as written, then the cut one, each
      // as DOS finds it; the names shown keep the argument's bytes.
      {{"longfoldername.mbx", "LongFold.Mbx"},
       "LONGFOLDERNAME",
       "C",
       "longfoldername.mbx",
       "LONGFOLDERNAME.MBX",
       "LONGFOLD"},
      {{"longfold.mbx"}, "LONGFOLDERNAME", "C", "longfold.mbx", "LONGFOLD.MBX", "LONGFOLD"},
      // A directory of 102 bytes of Japanese; an argument of 120 bytes,
      // beside the file its first 80 bytes would name.
      {{japanese_directory + "受信箱.MBX"},
       japanese_directory + "受信箱",
       "C.UTF-8",
       japanese_directory + "受信箱.MBX",
       japanese_directory + "受信箱.MBX",
       "受信箱"},
      {{deep + "SAMPLE.MBX", cut_deep + "ddddd.MBX"},
       deep + "SAMPLE.MBX",
       "C",
       deep + "SAMPLE.MBX",
       deep + "SAMPLE.MBX",
       "SAMPLE"},
      {{cut_deep + "ddddd.MBX"}, deep + "SAMPLE.MBX", "C", "", deep + "SAMPLE.MBX", ""},
      // A Shift_JIS locale: a lead byte and its second byte are one
      // character of 2, and the cut falls before it.
      {{sjis_five + ".MBX"},
       sjis_five,
       "ja_JP.SJIS",
       sjis_five + ".MBX",
       sjis_five + ".MBX",
       sjis_four},
      {{sjis_four + ".MBX"},
       sjis_five,
       "ja_JP.SJIS",
       sjis_four + ".MBX",
       sjis_four + ".MBX",
       sjis_four},
      {{"ABCDEFG.MBX"}, sjis_across, "ja_JP.SJIS", "ABCDEFG.MBX", "ABCDEFG.MBX", "ABCDEFG"},
      {{"ABCDEFG\x82.MBX"}, sjis_across, "ja_JP.SJIS", "", "ABCDEFG.MBX", ""},
  };
  int row = 0;
  for (const name_case& c : cases) {
    expect_lookup("names" + std::to_string(++row), c.entries, c.argument, c.locale, locales, c.read,
                  c.shown, c.mailbox);
  }
}

// A folder of more than one output buffer is written from a second thread
// where the program has more than one processor; on one, everything runs
// in turn. Both must give the same console, files and bytes, also where
// the mailbox fails part way and the work file is kept instead.
TEST_F(PosixProgramTest, OneProcessorAndMoreGiveTheSameResults) {
  if (system("command -v taskset >/dev/null 2>&1") != 0) GTEST_SKIP() << "no taskset";
  // Lines that are quoted, lone LFs that get a CR, and messages across
  // every buffer's end.
  std::string body, work;
  for (int line = 0; body.size() < 6 * 1024 * 1024; ++line) {
    if (line % 700 == 0) {
      if (line > 0) body += NUL;
      body += record();
      work += WORK_SEPARATOR;
    }
    std::string text = "From " + std::to_string(line) + " \x82\xA0" + std::string(line % 7, '\n') +
                       std::string(line % 300, 'x');
    body += text + NUL;
    work += text + "\r\n";
  }
  write("BIG.MBX", folder(body));
  // The first processor the tests may run on, alone.
  const std::string one = "exec taskset -c \"$(taskset -pc $$ | sed 's/.*: //; s/[-,].*//')\" ";
  struct job_case {
    const char* what;
    std::string limit;  // a shell command run first
    bool mailbox_directory;
  };
  const job_case cases[] = {
      {"converted", "", false},
      // Room for the work file, not for the longer mailbox.
      {"file-size limit part way through the mailbox",
       "ulimit -f " + std::to_string(work.size() / 512 + 2) + "; ", false},
      {"mailbox a directory", "", true},
  };
  for (const job_case& c : cases) {
    std::string outcome[2];
    for (int processors : {1, 0}) {
      if (c.mailbox_directory) fs::create_directory(path("BIG"));
      std::string script = c.limit + (processors == 1 ? one : "exec ") + "\"$0\" \"$@\"";
      run_result result = run_shell(script, {"BIG"});
      EXPECT_EQ(result.exit_code, 0) << c.what;
      std::string& seen = outcome[processors];
      seen = result.out + result.err;
      for (const std::string& name : files()) {
        if (name == "BIG.MBX") continue;
        seen += "\n" + name + ":";
        if (fs::is_regular_file(path(name))) seen += read(name);
      }
      fs::remove_all(path("BIG"));
      fs::remove(path("BIG.$$$"));
    }
    EXPECT_TRUE(outcome[0] == outcome[1]) << c.what << ": one processor and more differ";
    if (c.limit.empty() && !c.mailbox_directory) {
      EXPECT_EQ(outcome[0].substr(0, outcome[0].find('\n', outcome[0].find("BIG\n")) + 1),
                banner() + source("BIG.MBX") + writing("BIG"));
    } else {
      // The mailbox failed: the work file holds the decoded folder.
      EXPECT_NE(outcome[0].find("\nBIG.$$$:" + work), std::string::npos) << c.what;
    }
  }
}

}  // namespace
}  // namespace tavro::testing

namespace tavro::testing {
namespace {

// Bytes of disk that `path` takes, as the file system counts them.
uintmax_t disk_bytes(const std::filesystem::path& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return UINTMAX_MAX;
  return static_cast<uintmax_t>(info.st_blocks) * 512;
}

TEST_F(PosixProgramTest, FilesTakeNoMoreDiskThanTheirBytes) {
  // Room is set aside for outputs about as long as their inputs; a folder of
  // 4 MiB that is nearly all NULs gives a few bytes, and the room set aside
  // beyond them must be given back, also when the work file is kept.
  const std::string body = record() + "x" + NUL + std::string(4 << 20, '\0');
  write("INBOX.MBX", folder(body));
  EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + writing("INBOX"));
  EXPECT_EQ(read("INBOX"), MAILBOX_SEPARATOR + "x\r\n\r\n");
  EXPECT_LE(disk_bytes(path("INBOX")), 64u * 1024);

  write("KEPT.MBX", folder(body));
  fs::create_directory(path("KEPT"));
  EXPECT_EQ(run({"KEPT"}).out, banner() + source("KEPT.MBX") + cannot_open("KEPT"));
  EXPECT_EQ(read("KEPT.$$$"), WORK_SEPARATOR + "x\r\n");
  EXPECT_LE(disk_bytes(path("KEPT.$$$")), 64u * 1024);

  // Outputs half as long again as their inputs get more room as they grow,
  // and what is left of it is given back too.
  std::string lines;
  for (int i = 0; i < 1 << 20; ++i) lines += std::string("x") + NUL;
  write("LONG.MBX", folder(record() + lines));
  EXPECT_EQ(run({"LONG"}).out, banner() + source("LONG.MBX") + writing("LONG"));
  uintmax_t size = fs::file_size(path("LONG"));
  EXPECT_EQ(size, MAILBOX_SEPARATOR.size() + 3 * (1u << 20) + 2);
  EXPECT_LE(disk_bytes(path("LONG")), size + 64u * 1024);
}

TEST_F(PosixProgramTest, SuccessfulJobWritesNothingButTheMailbox) {
#ifndef TAVRO_COUNT_WRITES
  GTEST_SKIP() << "no write-counting library in a sanitizer build";
#else
  // The folder is read once and the mailbox written as it is read: the
  // bytes written into files add up to the mailbox's length, with or
  // without a previous mailbox, and the work file is never written.
  large_folder big = make_large_folder(3000);
  write("BIG.MBX", big.folder);
  fs::copy_file(TAVRO_COUNT_WRITES, path("count.so"));
  for (bool previous : {false, true}) {
    if (previous) write("BIG", "the previous mailbox");
    fs::remove(path("written"));
    run_result result =
        run({"BIG"}, "C", {"LD_PRELOAD=./count.so", "TAVRO_WRITE_LOG=" + path("written").string()});
    EXPECT_EQ(result.out, banner() + source("BIG.MBX") + writing("BIG")) << previous;
    EXPECT_TRUE(read("BIG") == big.mailbox) << previous;
    EXPECT_EQ(read("written"), std::to_string(big.mailbox.size()) + "\n") << previous;
    EXPECT_EQ(files(), (Files{"BIG", "BIG.MBX", "count.so", "written"})) << previous;
  }
#endif
}

}  // namespace
}  // namespace tavro::testing
