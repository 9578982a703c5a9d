// Faults and bad input a user meets on a POSIX host, run end to end with
// what any user can make: huge and many arguments, bytes the locale cannot
// read, files that are not regular files (directories, FIFOs, devices), a
// full disk (/dev/full), and a console that fails or is cut short. A fault
// that takes changing the system itself (a mount, a library preloaded into
// the program, the permission rules) belongs in system_faults_posix_test.cpp.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/e2e.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::set<std::string>;

const std::string BODY = record() + "Subject: hi" + NUL + NUL + "From me" + NUL + "text";
const std::string MAILBOX = MAILBOX_SEPARATOR + "Subject: hi\r\n>From me\r\ntext\r\n\r\n";
const std::string WORK = WORK_SEPARATOR + "Subject: hi\r\nFrom me\r\ntext";

class FaultTest : public ProgramTest {
 protected:
  // Runs the program with its standard output connected as `console`.
  run_result run_with_console(console_mode console,
                              const std::vector<std::string>& arguments) const {
    return run_program(TAVRO_PROGRAM, arguments, dir_.string(), environment(), console);
  }

  void make_fifo(const std::string& name) const {
    ASSERT_EQ(mkfifo(path(name).c_str(), 0600), 0) << name;
  }

  const char* locales() const { return std::getenv("TAVRO_TEST_LOCPATH"); }
};

TEST_F(FaultTest, HugeArgumentsAreNeverCutIntoAnotherPath) {
  write("INBOX.MBX", folder(BODY));
  const size_t SIZE = 100 * 1024;
  const std::string cases[] = {
      // The extension is cut to ".MBX", the rest is never looked at.
      "INBOX.MBX" + std::string(SIZE - 9, 'x'),
      // Leading spaces are skipped.
      std::string(SIZE - 5, ' ') + "INBOX",
  };
  for (const std::string& argument : cases) {
    EXPECT_EQ(run({argument}).out, banner() + source("INBOX.MBX") + writing("INBOX"));
    EXPECT_EQ(files(), (Files{"INBOX", "INBOX.MBX"}));
    EXPECT_EQ(read("INBOX"), MAILBOX);
    fs::remove(path("INBOX"));
  }
  // A directory part longer than any path the system opens: nothing is
  // opened, the message names the argument (as far as a console line
  // goes), and no shorter path is tried in its place.
  const std::string slashes(SIZE, '/');
  // A console line holds 1024 bytes.
  const std::string prefix = "エラー： ";
  EXPECT_EQ(run({slashes + "INBOX"}).out,
            banner() + prefix + std::string(1024 - prefix.size(), '/') + NL);
  EXPECT_EQ(files(), (Files{"INBOX.MBX"}));
}

TEST_F(FaultTest, TenThousandArgumentsWithFewDescriptors) {
  // With at most 16 open files, a descriptor left open on any path of a job
  // soon makes every later open fail.
  write("GOOD.MBX", folder(BODY));
  write("BAD.MBX", "JMF5");
  fs::create_directory(path("mail"));
  write("mail/.MBX", folder(BODY));
  const std::string kinds[] = {"GOOD", "BAD", "MISSING", "mail/"};
  const std::string outputs[] = {source("GOOD.MBX") + writing("GOOD"),
                                 source("BAD.MBX") + bad_format(), cannot_open("MISSING.MBX"),
                                 source("mail/.MBX") + cannot_open("")};
  std::vector<std::string> arguments;
  std::string expected = banner();
  for (int i = 0; i < 10000; ++i) {
    arguments.push_back(kinds[i % 4]);
    expected += outputs[i % 4];
  }
  run_result result = run_shell("ulimit -n 16 && exec \"$0\" \"$@\"", arguments);
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_TRUE(result.out == expected)
      << "output differs; " << result.out.size() << " bytes, " << expected.size() << " expected";
  EXPECT_EQ(files(), (Files{".$$$", "BAD.MBX", "GOOD", "GOOD.MBX", "mail"}));
  EXPECT_EQ(read("GOOD"), MAILBOX);
  EXPECT_EQ(read(".$$$"), WORK);
}

TEST_F(FaultTest, NamesWithBytesTheLocaleCannotRead) {
  const char* locale_path = locales();
  if (locale_path == nullptr) GTEST_SKIP() << "no generated locales";
  struct name_case {
    std::string locale, argument, name;
    std::string expected_out;  // after the banner
  };
  const std::string utf8_name = "\xFF\xFE\x80";  // never valid in UTF-8
  const name_case cases[] = {
      {"C.UTF-8", utf8_name, utf8_name,
       "変換元： " + utf8_name + ".MBX\n出力中： " + utf8_name + "\n"},
      // A lead byte followed by a space, which is no second byte in Shift_JIS.
      {"ja_JP.SJIS", "A\x81 B", "A\x81 B",
       source("A\x81 B.MBX", text_set::shift_jis) + writing("A\x81 B", text_set::shift_jis)},
      // A name cut before its last character, which would not fit.
      {"ja_JP.SJIS", "ABCDEFG\x82\xA0.TXT", "ABCDEFG",
       source("ABCDEFG.MBX", text_set::shift_jis) + writing("ABCDEFG", text_set::shift_jis)},
      // The same names in the C locale, where the texts are UTF-8.
      {"C", "A\x81 B", "A\x81 B", source("A\x81 B.MBX") + writing("A\x81 B")},
  };
  for (const name_case& c : cases) {
    write(c.name + ".MBX", folder(BODY));
    run_result result = run({c.argument}, c.locale, {std::string("LOCPATH=") + locale_path});
    EXPECT_EQ(result.out, banner() + c.expected_out) << c.locale;
    EXPECT_EQ(files(), (Files{c.name, c.name + ".MBX"})) << c.locale;
    EXPECT_EQ(read(c.name), MAILBOX) << c.locale;
    fs::remove(path(c.name));
    fs::remove(path(c.name + ".MBX"));
  }
}

TEST_F(FaultTest, FolderThatIsNoRegularFileCannotBeOpened) {
  // None of these may be read: /dev/zero would never end, and opening a FIFO
  // that nobody writes would wait forever.
  fs::create_symlink("/dev/null", path("NULL.MBX"));
  fs::create_symlink("/dev/zero", path("ZERO.MBX"));
  make_fifo("FIFO.MBX");
  write("GOOD.MBX", folder(BODY));
  EXPECT_EQ(run({"NULL", "ZERO", "FIFO", "GOOD"}).out,
            banner() + cannot_open("NULL.MBX") + cannot_open("ZERO.MBX") + cannot_open("FIFO.MBX") +
                source("GOOD.MBX") + writing("GOOD"));
  EXPECT_EQ(files(), (Files{"FIFO.MBX", "GOOD", "GOOD.MBX", "NULL.MBX", "ZERO.MBX"}));
}

TEST_F(FaultTest, StaleWorkFilesAndMailboxesThatAreNoRegularFilesGiveWay) {
  // Devices, FIFOs and links named like the job's files are never opened:
  // the names are taken over, and what they pointed to is not touched.
  const std::string kinds[] = {"/dev/null", "/dev/zero", "fifo"};
  for (const std::string& kind : kinds) {
    write("INBOX.MBX", folder(BODY));
    for (const char* name : {"INBOX.$$$", "INBOX.$$M", "INBOX"}) {
      if (kind == "fifo") {
        make_fifo(name);
      } else {
        fs::create_symlink(kind, path(name));
      }
    }
    EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + writing("INBOX")) << kind;
    EXPECT_EQ(files(), (Files{"INBOX", "INBOX.MBX"})) << kind;
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("INBOX")))) << kind;
    EXPECT_EQ(read("INBOX"), MAILBOX) << kind;
    fs::remove(path("INBOX"));
  }
}

TEST_F(FaultTest, FifosHeldOpenByAnIdleProcessDoNotBlock) {
  // A reader that never reads keeps each FIFO open for the whole run.
  write("INBOX.MBX", folder(BODY));
  make_fifo("INBOX.$$$");
  make_fifo("INBOX");
  run_result result = run_shell(
      "sleep 100 <>INBOX.\\$\\$\\$ >/dev/null 2>&1 & a=$!; "
      "sleep 100 <>INBOX >/dev/null 2>&1 & b=$!; sleep 0.1; \"$0\" \"$@\"; kill $a $b",
      {"INBOX"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, banner() + source("INBOX.MBX") + writing("INBOX"));
  EXPECT_EQ(read("INBOX"), MAILBOX);
  EXPECT_EQ(files(), (Files{"INBOX", "INBOX.MBX"}));
}

TEST_F(FaultTest, FullDiskAfterALargeFolderKeepsTheWholeWorkFile) {
  // About 10 MiB of folder: many messages of numbered lines, each with a
  // "From " that the mailbox quotes and lone LFs that get a CR, so that the
  // mailbox is much longer than the work file and a file-size limit between
  // the two stops the mailbox before the work file has been read whole.
  std::string body, work;
  for (int line = 0; body.size() < 10 * 1024 * 1024; ++line) {
    if (line % 1000 == 0) {
      if (line > 0) body += NUL;  // ends the previous message's last line
      body += record();
      work += WORK_SEPARATOR;
    }
    std::string text = "From line " + std::to_string(line) + " \x82\xA0" + std::string(16, '\n');
    body += text + NUL;
    work += text + "\r\n";
  }
  write("BIG.MBX", folder(body));
  write("BIG", "the previous mailbox");
  size_t blocks = work.size() / 512 + 2;  // ulimit -f counts 512-byte blocks in sh
  run_result result =
      run_shell("ulimit -f " + std::to_string(blocks) + " && exec \"$0\" \"$@\"", {"BIG"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.err, "");
  EXPECT_EQ(result.out, banner() + source("BIG.MBX") + writing("BIG") + cannot_write("BIG"));
  EXPECT_EQ(files(), (Files{"BIG", "BIG.$$$", "BIG.MBX"}));
  EXPECT_EQ(read("BIG"), "the previous mailbox");
  std::string kept = read("BIG.$$$");
  EXPECT_EQ(kept.size(), work.size());
  EXPECT_TRUE(kept == work) << "the work file differs from the decoded folder";
}

TEST_F(FaultTest, FullDiskWhileDecodingLeavesNoWorkFile) {
  // A limit below the work file's size: the decoding stage fails, the later
  // arguments still run, and the old mailbox is not touched.
  write("BIG.MBX", folder(record() + std::string(200 * 1024, 'x') + NUL));
  write("BIG", "the previous mailbox");
  write("SMALL.MBX", folder(BODY));
  run_result result = run_shell("ulimit -f 100 && exec \"$0\" \"$@\"", {"BIG", "SMALL"}, "C.UTF-8");
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, banner() +
                            "変換元： BIG.MBX\n"
                            "エラー： BIG.$$$ に書き込めません。\n"
                            "変換元： SMALL.MBX\n"
                            "出力中： SMALL\n");
  EXPECT_EQ(files(), (Files{"BIG", "BIG.MBX", "SMALL", "SMALL.MBX"}));
  EXPECT_EQ(read("BIG"), "the previous mailbox");
  EXPECT_EQ(read("SMALL"), MAILBOX);
}

TEST_F(FaultTest, ConsoleFailuresDoNotStopTheConversions) {
  const console_mode modes[] = {console_mode::closed, console_mode::broken_pipe};
  for (console_mode mode : modes) {
    write("A.MBX", folder(BODY));
    write("B.MBX", folder(record() + "b"));
    run_result result = run_with_console(mode, {"A", "MISSING", "B"});
    EXPECT_EQ(result.exit_code, 0) << int(mode);
    EXPECT_EQ(result.err, "") << int(mode);
    EXPECT_EQ(result.out, "") << int(mode);
    EXPECT_EQ(files(), (Files{"A", "A.MBX", "B", "B.MBX"})) << int(mode);
    EXPECT_EQ(read("A"), MAILBOX) << int(mode);
    EXPECT_EQ(read("B"), MAILBOX_SEPARATOR + "b\r\n\r\n") << int(mode);
    fs::remove(path("A"));
    fs::remove(path("B"));
  }
}

// The command a user types. Whether tavro still writes when head has gone
// depends on timing, so this is a check of the whole pipeline; the broken
// pipe itself is forced in ConsoleFailuresDoNotStopTheConversions.
TEST_F(FaultTest, OutputCutShortByHeadDoesNotStopTheConversions) {
  write("A.MBX", folder(BODY));
  write("B.MBX", folder(record() + "b"));
  run_result result = run_shell("\"$0\" \"$@\" | head -c 10", {"A", "B"});
  EXPECT_EQ(result.exit_code, 0);
  EXPECT_EQ(result.out, banner().substr(0, 10));
  EXPECT_EQ(files(), (Files{"A", "A.MBX", "B", "B.MBX"}));
  EXPECT_EQ(read("A"), MAILBOX);
  EXPECT_EQ(read("B"), MAILBOX_SEPARATOR + "b\r\n\r\n");
}

}  // namespace
}  // namespace tavro::testing
