// The folder and every file that is not the job's own stay untouched, tried
// as an adversarial user would on a POSIX host: links in place of the job's
// files, a directory ending in a lead byte, two runs at once, a run killed
// while it writes, and a folder cut short while it is read.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "support/e2e.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::set<std::string>;
using SafetyTest = ProgramTest;

const std::string BODY = record() + "Subject: hi" + NUL + NUL + "From me" + NUL + "text" + NUL;
const std::string ERROR_PREFIX = "エラー： ";
const std::string MAILBOX = MAILBOX_SEPARATOR + "Subject: hi\r\n>From me\r\ntext\r\n\r\n";

TEST_F(SafetyTest, FolderUnderAnotherNameIsNeverWritten) {
  // As the work file, the new mailbox or the mailbox, a hard link or a
  // symlink to the folder would be truncated and written while it is read.
  const std::string bytes = folder(BODY);
  for (const char* name : {"INBOX.$$$", "INBOX.$$M", "INBOX"}) {
    for (bool hard : {true, false}) {
      write("INBOX.MBX", bytes);
      if (hard) {
        fs::create_hard_link(path("INBOX.MBX"), path(name));
      } else {
        fs::create_symlink("INBOX.MBX", path(name));
      }
      EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + cannot_open(name)) << name;
      EXPECT_EQ(files(), (Files{"INBOX.MBX", name})) << name;
      EXPECT_EQ(read("INBOX.MBX"), bytes) << name;
      fs::remove(path(name));
    }
  }
}

TEST_F(SafetyTest, PlantedLinksAreReplacedNotWrittenThrough) {
  // Links named like the work file, the new mailbox and the mailbox, into
  // another directory: the files they point to stay as they are.
  fs::create_directory(path("home"));
  fs::create_directory(path("shared"));
  write("home/INBOX.MBX", folder(BODY));
  const std::string notes(588895, 'n');
  write("home/notes.txt", notes);
  write("home/work", "work");
  for (const char* name : {"INBOX.$$$", "INBOX.$$M", "INBOX"}) {
    fs::create_symlink("../home/notes.txt", path(std::string("shared/") + name));
  }
  run_result result = run_shell("cd shared && exec \"$0\" ../home/INBOX", {});
  EXPECT_EQ(result.out, banner() + source("../home/INBOX.MBX") + writing("INBOX"));
  EXPECT_EQ(files("shared"), Files{"shared/INBOX"});
  EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path("shared/INBOX"))));
  EXPECT_EQ(read("shared/INBOX"), MAILBOX);
  EXPECT_EQ(read("home/notes.txt"), notes);
  EXPECT_EQ(read("home/INBOX.MBX"), folder(BODY));
}

TEST_F(SafetyTest, MailboxLinkedToTheWorkFileGetsTheWholeMailbox) {
  write("INBOX.MBX", folder(BODY));
  fs::create_symlink("INBOX.$$$", path("INBOX"));
  EXPECT_EQ(run({"INBOX"}).out, banner() + source("INBOX.MBX") + writing("INBOX"));
  EXPECT_EQ(files(), (Files{"INBOX", "INBOX.MBX"}));
  EXPECT_EQ(read("INBOX"), MAILBOX);
}

TEST_F(SafetyTest, DirectoryEndingInALeadByteIsADirectory) {
  // "あ/A" typed in UTF-8 is E3 81 82 "/" "A"; under Shift_JIS 0x82 is a
  // lead byte, but "/" still separates, as the file system takes it: the
  // mailbox is "A" here, and the file A in that directory is not touched.
  const char* locales = std::getenv("TAVRO_TEST_LOCPATH");
  if (locales == nullptr) GTEST_SKIP() << "no generated Shift_JIS locale";
  const std::string directory = "\xE3\x81\x82";
  fs::create_directory(path(directory));
  write(directory + "/A.MBX", folder(BODY));
  write(directory + "/A", "not a mailbox");
  run_result result = run({directory + "/A"}, "ja_JP.SJIS", {std::string("LOCPATH=") + locales});
  EXPECT_EQ(result.out, banner() + source(directory + "/A.MBX", text_set::shift_jis) +
                            writing("A", text_set::shift_jis));
  EXPECT_EQ(files(), (Files{"A", directory}));
  EXPECT_EQ(read("A"), MAILBOX);
  EXPECT_EQ(read(directory + "/A"), "not a mailbox");
}

TEST_F(SafetyTest, TwoRunsAtOnceEachGiveAWholeMailboxOrAnError) {
  large_folder big = make_large_folder(8000);
  write("BIG.MBX", big.folder);
  const std::string done = banner() + source("BIG.MBX") + writing("BIG");
  for (int round = 0; round < 6; ++round) {
    run_result result = run_shell(
        "\"$0\" BIG >one.txt & \"$0\" BIG >two.txt; wait; cat one.txt; echo ---; cat two.txt", {});
    size_t split = result.out.find("---\n");
    ASSERT_NE(split, std::string::npos) << result.out;
    for (const std::string& out : {result.out.substr(0, split), result.out.substr(split + 4)}) {
      // Either run may lose a race for a name and say so; none may claim a
      // mailbox it did not write whole.
      if (out != done) {
        EXPECT_NE(out.find(ERROR_PREFIX), std::string::npos) << out;
      }
    }
    EXPECT_TRUE(read("BIG") == big.mailbox) << "round " << round << ": mailbox not whole";
    fs::remove(path("one.txt"));
    fs::remove(path("two.txt"));
    fs::remove(path("BIG"));
  }
  EXPECT_EQ(read("BIG.MBX"), big.folder);
}

TEST_F(SafetyTest, KilledWhileWritingLeavesThePreviousMailbox) {
  // Killed at some point of the job, the run leaves either the previous
  // mailbox or the new one, whole; the next run gives the new one.
  large_folder big = make_large_folder(20000);
  write("BIG.MBX", big.folder);
  for (const char* delay : {"0.005", "0.02", "0.05", "0.1"}) {
    write("BIG", "the previous mailbox");
    run_shell(std::string("\"$0\" BIG >/dev/null & sleep ") + delay + "; kill -9 $!; wait", {});
    std::string left = read("BIG");
    EXPECT_TRUE(left == "the previous mailbox" || left == big.mailbox)
        << "after " << delay << " s: a mailbox of " << left.size() << " bytes";
    EXPECT_EQ(run({"BIG"}).out, banner() + source("BIG.MBX") + writing("BIG"));
    EXPECT_TRUE(read("BIG") == big.mailbox) << delay;
    EXPECT_EQ(files(), (Files{"BIG", "BIG.MBX"})) << delay;
  }
}

TEST_F(SafetyTest, InterruptedRunLeavesNoHalfWrittenFile) {
  // Asked to end (as Ctrl-C or a shutdown does) at some point of the job:
  // no half-written new mailbox is left, a work file only when it is whole,
  // and the mailbox is the previous one or the new one.
  large_folder big = make_large_folder(20000);
  write("BIG.MBX", big.folder);
  fs::create_directory(path("whole"));
  write("whole/BIG.MBX", big.folder);
  fs::create_directory(path("whole/BIG"));
  run_shell("cd whole && exec \"$0\" BIG", {});
  const std::string whole_work = read("whole/BIG.$$$");
  fs::remove_all(path("whole"));
  for (const char* delay : {"0.005", "0.02", "0.05", "0.1"}) {
    write("BIG", "the previous mailbox");
    run_shell(std::string("\"$0\" BIG >/dev/null & sleep ") + delay + "; kill -TERM $!; wait", {});
    Files left = files();
    EXPECT_EQ(left.count("BIG.$$M"), 0u) << delay;
    if (left.count("BIG.$$$") > 0) {
      EXPECT_TRUE(read("BIG.$$$") == whole_work) << delay;
    }
    std::string mailbox = read("BIG");
    EXPECT_TRUE(mailbox == "the previous mailbox" || mailbox == big.mailbox) << delay;
    fs::remove(path("BIG.$$$"));
  }
}

TEST_F(SafetyTest, ConsoleRedirectedOntoAFolderWritesNothingIntoIt) {
  // With standard output appended to, or opened over, a folder, the banner
  // and the messages would go into it: nothing is shown, and the folders
  // are converted as they are.
  const std::string bytes = folder(BODY);
  for (const char* script : {"exec \"$0\" INBOX >> INBOX.MBX", "exec \"$0\" INBOX 1<> INBOX.MBX",
                             "exec \"$0\" OTHER INBOX >> INBOX.MBX"}) {
    write("INBOX.MBX", bytes);
    write("OTHER.MBX", bytes);
    run_result result = run_shell(script, {});
    EXPECT_EQ(result.out, "") << script;
    EXPECT_EQ(read("INBOX.MBX"), bytes) << script;
    EXPECT_EQ(read("INBOX"), MAILBOX) << script;
    Files expected{"INBOX", "INBOX.MBX", "OTHER.MBX"};
    if (std::string(script).find("OTHER") != std::string::npos) {
      expected.insert("OTHER");
      EXPECT_EQ(read("OTHER"), MAILBOX) << script;
    }
    EXPECT_EQ(files(), expected) << script;
    fs::remove(path("INBOX"));
    fs::remove(path("OTHER"));
  }
}

TEST_F(SafetyTest, InterruptRightAfterTheWorkFileIsCreatedLeavesNoFile) {
#ifndef TAVRO_INTERRUPT_AFTER_CREATE
  GTEST_SKIP() << "no interrupting library in a sanitizer build";
#else
  // The request to end comes between the creation of the work file and the
  // moment it is marked for removal: it must wait, then remove the file.
  write("INBOX", "the previous mailbox");
  write("INBOX.MBX", folder(BODY));
  // The loader splits LD_PRELOAD at blanks, which the build's path may hold:
  // the library is given by a path of its own without any.
  fs::copy_file(TAVRO_INTERRUPT_AFTER_CREATE, path("interrupt.so"));
  run_result result = run_program(TAVRO_PROGRAM, {"INBOX"}, dir_.string(),
                                  environment("C", {"LD_PRELOAD=./interrupt.so"}));
  EXPECT_EQ(result.exit_code, 128 + SIGTERM);
  EXPECT_EQ(files(), (Files{"INBOX", "INBOX.MBX", "interrupt.so"}));
  EXPECT_EQ(read("INBOX"), "the previous mailbox");
#endif
}

TEST_F(SafetyTest, FolderCutShortWhileReadIsAReadError) {
  // Cut by another process during the run: the run reads it whole before,
  // or converts only what was there when it opened it, or reports the read
  // error and leaves no work file and the previous mailbox; it never calls
  // a mailbox done that lacks what the folder held at the start.
  const size_t CUT = 100000;
  large_folder big = make_large_folder(30000);
  fs::create_directory(path("cut"));
  write("cut/BIG.MBX", big.folder.substr(0, CUT));
  run_shell("cd cut && exec \"$0\" BIG", {});
  const std::string cut_mailbox = read("cut/BIG");
  for (const char* delay : {"0.002", "0.01", "0.03", "0.06"}) {
    write("BIG.MBX", big.folder);
    write("BIG", "the previous mailbox");
    run_result result = run_shell(std::string("\"$0\" BIG & sleep ") + delay + "; truncate -s " +
                                      std::to_string(CUT) + " BIG.MBX; wait",
                                  {});
    if (result.out == banner() + source("BIG.MBX") + writing("BIG")) {
      EXPECT_TRUE(read("BIG") == big.mailbox || read("BIG") == cut_mailbox) << delay;
    } else {
      EXPECT_EQ(result.out, banner() + source("BIG.MBX") + cannot_read("BIG.MBX")) << delay;
      EXPECT_EQ(read("BIG"), "the previous mailbox") << delay;
    }
    EXPECT_EQ(files(), (Files{"BIG", "BIG.MBX", "cut"})) << delay;
  }
}

TEST_F(SafetyTest, WhatIsAppendedToTheFolderWhileItIsReadIsNotConverted) {
#ifndef TAVRO_CUT_AFTER_MAP
  GTEST_SKIP() << "no cutting library in a sanitizer build";
#else
  // Another program appends a message right after the folder's first read:
  // the run converts the folder as it was when it was opened, and says it
  // is done; so does a work file left where the mailbox cannot be made.
  large_folder big = make_large_folder(4000);
  fs::copy_file(TAVRO_CUT_AFTER_MAP, path("cut.so"));
  for (bool mailbox_made : {true, false}) {
    write("BIG.MBX", big.folder);
    if (!mailbox_made) fs::create_directory(path("BIG"));
    std::string script =
        "LD_PRELOAD=./cut.so TAVRO_CUT_AT=append TAVRO_CUT_SUFFIX=.MBX "
        "TAVRO_APPEND=\"$(printf '\\177HEADER14BYTES:Subject: late')\" exec \"$0\" BIG";
    run_result result = run_shell(script, {});
    EXPECT_EQ(result.err, "") << mailbox_made;
    EXPECT_GT(fs::file_size(path("BIG.MBX")), big.folder.size()) << "the folder did not grow";
    if (mailbox_made) {
      EXPECT_EQ(result.out, banner() + source("BIG.MBX") + writing("BIG"));
      EXPECT_TRUE(read("BIG") == big.mailbox) << "a mailbox of " << read("BIG").size() << " bytes";
    } else {
      EXPECT_EQ(result.out, banner() + source("BIG.MBX") + cannot_open("BIG"));
      EXPECT_TRUE(read("BIG.$$$") == big.work) << "a work file of " << read("BIG.$$$").size();
      fs::remove(path("BIG.$$$"));
    }
    fs::remove_all(path("BIG"));
  }
#endif
}

TEST_F(SafetyTest, FileCutWhileReadOrWrittenIsAnError) {
#ifndef TAVRO_CUT_AFTER_MAP
  GTEST_SKIP() << "no cutting library in a sanitizer build";
#else
  // A folder cut after its first read, to more than that read gave, must
  // give a read error, as it is then read to its new end. A file read whole
  // buffers at a time is read in place through windows; cut under one, with
  // a fault or (in its last page) without, it must give a read error, never
  // a crash or a mailbox called done. Where the mailbox cannot be written
  // (a file-size limit between the work file's length and the mailbox's),
  // the folder is read again for the work file: cut during that read, it
  // must give the read error; a work file cut while it is written must give
  // a write error, not a work file with a hole of zeros. No work file is
  // left, and the previous mailbox stays.
  large_folder big = make_large_folder(4000);
  ASSERT_GT(big.mailbox.size(), big.work.size() + 1024);
  fs::copy_file(TAVRO_CUT_AFTER_MAP, path("cut.so"));
  struct cut_case {
    const char* at;
    const char* suffix;
    bool mailbox_fails;
    std::string out;
  };
  const std::string source_line = banner() + source("BIG.MBX");
  const cut_case cases[] = {
      {"first-read", ".MBX", false, source_line + cannot_read("BIG.MBX")},
      {"first-window", ".MBX", false, source_line + cannot_read("BIG.MBX")},
      {"last-byte", ".MBX", false, source_line + cannot_read("BIG.MBX")},
      {"reread", ".MBX", true, source_line + cannot_read("BIG.MBX")},
      {"first-write", ".$$$", true, source_line + cannot_write("BIG.$$$")},
  };
  const std::string limit = std::to_string(big.work.size() / 512 + 2);
  for (const cut_case& c : cases) {
    std::string what = std::string(c.at) + " " + c.suffix;
    write("BIG.MBX", big.folder);
    write("BIG", "the previous mailbox");
    std::string script = std::string(c.mailbox_fails ? "ulimit -f " + limit + " && " : "") +
                         "LD_PRELOAD=./cut.so TAVRO_CUT_AT=" + c.at + " TAVRO_CUT_SUFFIX='" +
                         c.suffix + "' exec \"$0\" BIG";
    run_result result = run_shell(script, {});
    EXPECT_EQ(result.exit_code, 0) << what;
    EXPECT_EQ(result.err, "") << what;
    EXPECT_EQ(result.out, c.out) << what;
    EXPECT_EQ(files(), (Files{"BIG", "BIG.MBX", "cut.so"})) << what;
    EXPECT_EQ(read("BIG"), "the previous mailbox") << what;
    fs::remove(path("BIG.$$$"));
  }
#endif
}

}  // namespace
}  // namespace tavro::testing
