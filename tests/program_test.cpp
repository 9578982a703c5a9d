// The program as a user runs it: exact console bytes and the exact files it
// leaves in its directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/e2e.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::set<std::string>;

// A folder with two messages, a "From " body line, Shift_JIS text, a byte
// 0x1A, and a last line without a terminator.
const std::string BODY = record() + "Subject: test" + NUL + NUL + "From here" + NUL +
                         "\x82\xA0\x1A" + NUL + record() + "Second" + NUL + "end";
// Traced from BODY: the two NULs after "Subject: test" give a single line end, because a
// terminator at the start of a line writes nothing. The body line gains ">", while 0x1A passes
// through as an ordinary byte. An empty line closes the first message before the second separator.
// "end" has no terminator, so it gets a line end of its own and then the closing empty line.
const std::string MAILBOX = MAILBOX_SEPARATOR +
                            "Subject: test\r\n>From here\r\n\x82\xA0\x1A\r\n\r\n" +
                            MAILBOX_SEPARATOR + "Second\r\nend\r\n\r\n";

using DriverTest = ProgramTest;

TEST_F(DriverTest, NoArgumentsPrintsTheBannerAlone) {
  EXPECT_EQ(run({}).out, banner());
  EXPECT_EQ(files(), Files{});
}

TEST_F(DriverTest, MissingFolderNamesTheFolderPath) {
  EXPECT_EQ(run({"INBOX"}).out, banner() + cannot_open("INBOX.MBX"));
  EXPECT_EQ(files(), Files{});
}

TEST_F(DriverTest, FolderPathsOfTheNameRulesShowInTheMessage) {
  // The argument's extension is replaced, and a name longer than eight bytes is cut, as in
  // "LONGFOLD". An argument such as ".." is all directory with no separator at its end, so the
  // host's own separator is put before ".MBX"; "C:\\MAIL\\" already ends in one and gets none.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"C:\\MAIL\\INBOX", "C:\\MAIL\\INBOX.MBX"},
      {"INBOX.TXT", "INBOX.MBX"},
      {"LONGFOLDERNAME.MBX", "LONGFOLD.MBX"},
      {"C:\\MAIL\\", "C:\\MAIL\\.MBX"},
      {"*.MBX", "*.MBX"},
      {"C:\\MAIL\\INBOX.MBX", "C:\\MAIL\\INBOX.MBX"},
      {"C:INBOX", "C:INBOX.MBX"},
      {"A.B.C", "A.B.MBX"},
      {"DIR.X\\NAME", "DIR.X\\NAME.MBX"},
      {"NAME.", "NAME.MBX"},
      {"C:\\MAIL\\..", "C:\\MAIL\\.." + DIRECTORY_SEPARATOR + ".MBX"},
      {"..", ".." + DIRECTORY_SEPARATOR + ".MBX"},
      {".", "." + DIRECTORY_SEPARATOR + ".MBX"},
      {".profile", ".MBX"},
      {"X:", "X:.MBX"},
      {"\\", "\\.MBX"},
      {"", ".MBX"},
      {"AB:CD", "AB:CD.MBX"},
      {"LONGFOLDERNAME.TEXT", "LONGFOLD.MBX"},
  };
  expect_folder_paths(cases);
  // None of these folders exists, so each job must stop before it creates a work file.
  EXPECT_EQ(files(), Files{});
}

TEST_F(DriverTest, BadSignatureLeavesNothing) {
  write("BAD.MBX", "JMF5" + std::string(100, 'x'));
  write("SHORT.MBX", "JM");
  // Both files can be opened, so the source line comes before the format error, whether the
  // content is wrong or ends after two bytes.
  EXPECT_EQ(run({"BAD", "SHORT"}).out,
            banner() + source("BAD.MBX") + bad_format() + source("SHORT.MBX") + bad_format());
  EXPECT_EQ(files(), (Files{"BAD.MBX", "SHORT.MBX"}));
}

TEST_F(DriverTest, FolderThatIsADirectoryCannotBeOpened) {
  fs::create_directory(path("DIR.MBX"));
  // The directory is refused at opening: no source line is shown, unlike for a file with a bad
  // signature.
  EXPECT_EQ(run({"DIR"}).out, banner() + cannot_open("DIR.MBX"));
  EXPECT_EQ(files(), Files{"DIR.MBX"});
}

TEST_F(DriverTest, ConvertsAFolder) {
  write("INBOX.MBX", folder(BODY));
  EXPECT_EQ(run({"INBOX.TXT"}).out, banner() + source("INBOX.MBX") + writing("INBOX"));
  // The work file INBOX.$$$ must be gone once the mailbox is written.
  EXPECT_EQ(files(), (Files{"INBOX.MBX", "INBOX"}));
  EXPECT_EQ(read("INBOX"), MAILBOX);
  EXPECT_EQ(read("INBOX.MBX"), folder(BODY));
}

TEST_F(DriverTest, FolderInAnotherDirectoryGivesFilesHere) {
  fs::create_directories(path("mail/old"));
  write("mail/old/INBOX.MBX", folder(BODY));
  // The argument's directory serves only to find the folder; the outputs take the bare name and
  // land in the working directory.
  EXPECT_EQ(run({"mail/old/INBOX"}).out,
            banner() + source("mail/old/INBOX.MBX") + writing("INBOX"));
  // The set holds top-level entries alone: "mail" stands for its whole tree.
  EXPECT_EQ(files(), (Files{"INBOX", "mail"}));
  EXPECT_EQ(read("INBOX"), MAILBOX);
}

TEST_F(DriverTest, SeveralArgumentsWhereSomeFail) {
  write("A.MBX", folder(record() + "a" + NUL));
  write("BAD.MBX", "nope");
  write("C.MBX", folder(record() + "c"));
  // A failed job must not stop the ones after it, so C is still converted after two failures in a
  // row.
  EXPECT_EQ(run({"A", "MISSING", "BAD", "C"}).out,
            banner() + source("A.MBX") + writing("A") + cannot_open("MISSING.MBX") +
                source("BAD.MBX") + bad_format() + source("C.MBX") + writing("C"));
  EXPECT_EQ(files(), (Files{"A", "A.MBX", "BAD.MBX", "C", "C.MBX"}));
  EXPECT_EQ(read("A"), MAILBOX_SEPARATOR + "a\r\n\r\n");
  // The text "c" had no terminator in its folder, yet its mailbox ends just as A's does.
  EXPECT_EQ(read("C"), MAILBOX_SEPARATOR + "c\r\n\r\n");
}

TEST_F(DriverTest, FolderOfExactlyThePrefixGivesAnEmptyMailbox) {
  write("EMPTY.MBX", folder(""));
  EXPECT_EQ(run({"EMPTY"}).out, banner() + source("EMPTY.MBX") + writing("EMPTY"));
  EXPECT_EQ(files(), (Files{"EMPTY", "EMPTY.MBX"}));
  // Without a record there is no separator, and so no closing empty line either: the mailbox is
  // created with zero bytes.
  EXPECT_EQ(read("EMPTY"), "");
}

TEST_F(DriverTest, StaleWorkFileAndLongerOldMailboxAreReplaced) {
  write("INBOX.MBX", folder(BODY));
  // Both old files are longer than what replaces them, so bytes surviving from either would show
  // in the comparison below.
  write("INBOX.$$$", std::string(5000, 'w'));
  write("INBOX", std::string(100000, 'm'));
  EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + writing("INBOX"));
  EXPECT_EQ(files(), (Files{"INBOX", "INBOX.MBX"}));
  EXPECT_EQ(read("INBOX"), MAILBOX);
}

TEST_F(DriverTest, SameNameInTwoDirectoriesTheSecondReplacesTheFirst) {
  fs::create_directory(path("a"));
  fs::create_directory(path("b"));
  write("a/INBOX.MBX", folder(record() + "first message, longer than the second" + NUL));
  write("b/INBOX.MBX", folder(record() + "second" + NUL));
  // Both jobs write INBOX in the working directory, so only the last one's message remains, with
  // no tail of the longer first.
  EXPECT_EQ(run({"a/INBOX", "b/INBOX"}).out, banner() + source("a/INBOX.MBX") + writing("INBOX") +
                                                 source("b/INBOX.MBX") + writing("INBOX"));
  EXPECT_EQ(read("INBOX"), MAILBOX_SEPARATOR + "second\r\n\r\n");
  EXPECT_EQ(files(), (Files{"INBOX", "a", "b"}));
}

TEST_F(DriverTest, MailboxNamedLikeAFolderIsRefused) {
  // "MAIL.MBX.MBX" is the folder MAIL.MBX.MBX with the name MAIL.MBX: its
  // mailbox would replace the folder MAIL.MBX, which is converted next.
  const std::string other = folder(record() + "other folder" + NUL);
  write("MAIL.MBX.MBX", folder(BODY));
  write("MAIL.MBX", other);
  write("x.mbx.MBX", folder(BODY));
  // The folder is opened and its source line shown before the mailbox name is refused. The
  // lower-case "x.mbx" checks that the extension is compared without regard to case.
  EXPECT_EQ(run({"MAIL.MBX.MBX", "MAIL", "x.mbx.MBX"}).out,
            banner() + source("MAIL.MBX.MBX") + cannot_open("MAIL.MBX") + source("MAIL.MBX") +
                writing("MAIL") + source("x.mbx.MBX") + cannot_open("x.mbx"));
  // No MAIL.MBX.$$$ or x.mbx.$$$ is listed: this refusal leaves no work file, unlike a mailbox
  // that fails because a directory has its name.
  EXPECT_EQ(files(), (Files{"MAIL", "MAIL.MBX", "MAIL.MBX.MBX", "x.mbx.MBX"}));
  EXPECT_EQ(read("MAIL.MBX"), other);
  EXPECT_EQ(read("MAIL"), MAILBOX_SEPARATOR + "other folder\r\n\r\n");
}

TEST_F(DriverTest, FilesLeftByAKilledRunGiveWay) {
  // A killed run may leave its work file and a half-written mailbox; the
  // next run replaces both and the previous mailbox as a whole.
  write("INBOX.MBX", folder(BODY));
  write("INBOX.$$$", std::string(70000, 'w'));
  // INBOX.$$M is the new mailbox's name in names_for, so a leftover there must neither block the
  // run nor leak into the result.
  write("INBOX.$$M", std::string(90000, 'n'));
  write("INBOX", "the previous mailbox");
  EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + writing("INBOX"));
  EXPECT_EQ(files(), (Files{"INBOX", "INBOX.MBX"}));
  EXPECT_EQ(read("INBOX"), MAILBOX);
}

TEST_F(DriverTest, MailboxThatIsADirectoryKeepsTheWorkFile) {
  write("INBOX.MBX", folder(BODY));
  fs::create_directory(path("INBOX"));
  EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + cannot_open("INBOX"));
  EXPECT_EQ(files(), (Files{"INBOX", "INBOX.$$$", "INBOX.MBX"}));
  // The decoded text is kept when the mailbox cannot be made; its start is enough to show that
  // decoding took place.
  EXPECT_EQ(read("INBOX.$$$").substr(0, WORK_SEPARATOR.size()), WORK_SEPARATOR);
}

TEST_F(DriverTest, WorkFileThatIsADirectoryCannotBeOpened) {
  write("INBOX.MBX", folder(BODY));
  fs::create_directory(path("INBOX.$$$"));
  // The message names the work file, not the folder, which had already been opened and shown as
  // the source.
  EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + cannot_open("INBOX.$$$"));
  EXPECT_EQ(files(), (Files{"INBOX.$$$", "INBOX.MBX"}));
}

TEST_F(DriverTest, ArgumentEndingInASeparatorHasAnEmptyMailboxName) {
  fs::create_directory(path("mail"));
  write("mail/.MBX", folder(record() + "x" + NUL));
  EXPECT_EQ(run({"mail/"}).out, banner() + source("mail/.MBX") + cannot_open(""));
  EXPECT_EQ(files(), (Files{".$$$", "mail"}));
  // The work file has its marked separator and plain line ends, but no empty line after "x":
  // message ends are added only when the mailbox is made.
  EXPECT_EQ(read(".$$$"), WORK_SEPARATOR + "x\r\n");
}

TEST_F(DriverTest, FolderInAMissingDirectoryCannotBeOpened) {
  // The second argument has no name after its last separator, so its folder path ends in "/.MBX".
  EXPECT_EQ(run({"nodir/INBOX", "nodir/sub/"}).out,
            banner() + cannot_open("nodir/INBOX.MBX") + cannot_open("nodir/sub/.MBX"));
  EXPECT_EQ(files(), Files{});
}

TEST_F(DriverTest, WildcardsAreNotExpanded) {
  write("A.MBX", folder(BODY));
  // A.MBX would match "*.MBX" and "?.MBX" if patterns were expanded; instead each argument is
  // taken as a literal name.
  EXPECT_EQ(run({"*", "?", "*.MBX", "A?"}).out, banner() + cannot_open("*.MBX") +
                                                    cannot_open("?.MBX") + cannot_open("*.MBX") +
                                                    cannot_open("A?.MBX"));
  EXPECT_EQ(files(), Files{"A.MBX"});
}

TEST_F(DriverTest, EmptyAndBlankArgumentsNameTheFolderDotMbx) {
  // Both have an empty name: the folder path is ".MBX", and the mailbox
  // name is empty, so the work file ".$$$" stays.
  write(".MBX", folder(record() + "x" + NUL));
  const std::string job = source(".MBX") + cannot_open("");
  // Leading spaces are skipped, so the blank argument gives the same job as the empty one. The
  // second job finds the first one's ".$$$" and must replace it: "x" appears just once below.
  EXPECT_EQ(run({"", "   "}).out, banner() + job + job);
  EXPECT_EQ(files(), (Files{".$$$", ".MBX"}));
  EXPECT_EQ(read(".$$$"), WORK_SEPARATOR + "x\r\n");
}

TEST_F(DriverTest, SameFolderGivenSeveralTimesIsConvertedEachTime) {
  write("INBOX.MBX", folder(BODY));
  // The "./" stays in the folder path shown but not in the mailbox name, so all three jobs write
  // the same INBOX, which must end up holding one copy of the messages.
  EXPECT_EQ(run({"INBOX", "INBOX.MBX", "./INBOX.TXT"}).out,
            banner() + source("INBOX.MBX") + writing("INBOX") + source("INBOX.MBX") +
                writing("INBOX") + source("./INBOX.MBX") + writing("INBOX"));
  EXPECT_EQ(files(), (Files{"INBOX", "INBOX.MBX"}));
  EXPECT_EQ(read("INBOX"), MAILBOX);
}

}  // namespace
}  // namespace tavro::testing
