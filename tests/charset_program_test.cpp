// tavro-charset run as a user runs it: a mailbox file on standard input,
// the labelled mailbox on standard output, its messages on standard error.
#include <filesystem>
#include <string>
#include <vector>

#include "support/e2e.h"

namespace tavro::testing {
namespace {

namespace fs = std::filesystem;

// "日本" in Shift_JIS.
const std::string JA = "\x93\xfa\x96\x7b";
const std::string MAILBOX = MAILBOX_SEPARATOR + "Subject: " + JA + "\r\n\r\nbody\r\n\r\n" +
                            MAILBOX_SEPARATOR + "Subject: a\r\n\r\nb\r\n\r\n";

std::string labelled(const std::string& charset) {
  return MAILBOX_SEPARATOR + "Subject: " + JA +
         "\r\nMIME-Version: 1.0\r\nContent-Type: text/plain; charset=" + charset +
         "\r\n\r\nbody\r\n\r\n" + MAILBOX_SEPARATOR + "Subject: a\r\n\r\nb\r\n\r\n";
}

class CharsetProgramTest : public ProgramTest {
 protected:
  // Runs tavro-charset on the file `input` of the directory ("" for the
  // empty device).
  run_result run_charset(const std::vector<std::string>& arguments,
                         const std::string& input) const {
#ifdef _WIN32
    const std::string none = "NUL";
#else
    const std::string none = "/dev/null";
#endif
    return run_program_on_input(TAVRO_CHARSET_PROGRAM, arguments, dir_.string(), environment(),
                                input.empty() ? none : path(input).string());
  }

  // A shell command line with "$0" for tavro-charset, and what it must give.
  struct shell_case {
    const char* script;
    std::string out, err;
    int exit_code;
  };
  void expect_shell_cases(const std::vector<shell_case>& cases) const {
    for (const shell_case& c : cases) {
      run_result r = run_program("/bin/sh", {"-c", c.script, TAVRO_CHARSET_PROGRAM}, dir_.string(),
                                 environment());
      EXPECT_EQ(r.exit_code, c.exit_code) << c.script;
      EXPECT_EQ(r.err, c.err) << c.script;
      EXPECT_EQ(r.out, c.out) << c.script;
    }
  }
};

TEST_F(CharsetProgramTest, InputCutShortWhileReadIsAReadError) {
#ifndef TAVRO_CUT_AFTER_MAP
  GTEST_SKIP() << "no cutting library in this build (sanitizers, Windows)";
#else
  // Another program cuts the mailbox right after the first read, a page
  // past it: the copy then lacks most of it, and must not be called done.
  std::string big;
  while (big.size() < 300000) big += MAILBOX;
  write("BIG", big);
  fs::copy_file(TAVRO_CUT_AFTER_MAP, path("cut.so"));
  run_result r = run_program_on_input(
      TAVRO_CHARSET_PROGRAM, {}, dir_.string(),
      environment("C", {"LD_PRELOAD=./cut.so", "TAVRO_CUT_AT=first-read", "TAVRO_CUT_SUFFIX=BIG"}),
      path("BIG").string());
  EXPECT_LT(fs::file_size(path("BIG")), big.size());
  EXPECT_EQ(r.exit_code, 1);
  EXPECT_EQ(r.err, cannot_read_input());
#endif
}

TEST_F(CharsetProgramTest, LabelsTheMailbox) {
  write("INBOX", MAILBOX);
  run_result r = run_charset({}, "INBOX");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, labelled("Shift_JIS"));
  r = run_charset({"EUC-JP"}, "INBOX");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.out, labelled("EUC-JP"));
  EXPECT_EQ(read("INBOX"), MAILBOX);
}

TEST_F(CharsetProgramTest, Errors) {
  write("INBOX", MAILBOX);
  write("TEXT", "Subject: " + JA + "\r\n\r\nFrom me\r\n");
  struct error_case {
    std::vector<std::string> arguments;
    std::string input, err;
    int exit_code;
  };
  const error_case cases[] = {
      {{"Shift JIS"}, "INBOX", bad_charset("Shift JIS"), 1},
      {{"a\r\nX-Evil: 1"}, "INBOX", bad_charset("a\r\nX-Evil: 1"), 1},
      {{"Shift_JIS", "EUC-JP"}, "INBOX", charset_usage(), 1},
      {{"-x"}, "INBOX", charset_usage(), 1},
      {{"--help"}, "INBOX", charset_usage(), 0},
      {{}, "TEXT", not_a_mailbox(), 1},
  };
  for (const error_case& c : cases) {
    run_result r = run_charset(c.arguments, c.input);
    std::string what = c.arguments.empty() ? c.input : c.arguments[0];
    EXPECT_EQ(r.exit_code, c.exit_code) << what;
    EXPECT_EQ(r.err, c.err) << what;
    EXPECT_EQ(r.out, "") << what;
  }
}

TEST_F(CharsetProgramTest, InputThatIsNoFile) {
  // A device: read once into a temporary copy, here an empty mailbox.
  run_result r = run_charset({}, "");
  EXPECT_EQ(r.exit_code, 0);
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.out, "");
}

#ifndef _WIN32
TEST_F(CharsetProgramTest, PipesAndWriteErrors) {
  write("INBOX", MAILBOX);
  expect_shell_cases({
      {"cat INBOX | \"$0\"", labelled("Shift_JIS"), "", 0},
      {"cat INBOX | \"$0\" EUC-JP", labelled("EUC-JP"), "", 0},
      {"cat INBOX | TMPDIR=/nonexistent \"$0\"", "", cannot_write_temporary(), 1},
      {"\"$0\" < INBOX > /dev/full", "", cannot_write_output(), 1},
  });
  EXPECT_EQ(files(), std::set<std::string>{"INBOX"});
}

// A piped input or a device whose first bytes are no "From " line is refused
// before it is copied into the temporary file, however long it is. Under a
// file-size limit of 512 bytes, copying more than that would fail with
// another message.
TEST_F(CharsetProgramTest, InputThatIsNoMailboxIsNotCopied) {
  write("REST", MAILBOX.substr(3));
  expect_shell_cases({
      {"ulimit -f 1; exec \"$0\" < /dev/zero", "", not_a_mailbox(), 1},
      {"ulimit -f 1; head -c 10000000 /dev/zero | \"$0\"", "", not_a_mailbox(), 1},
      // The first line's start comes in two reads.
      {"ulimit -f 1; { printf Fro; sleep 0.2; cat /dev/zero; } | \"$0\"", "", not_a_mailbox(), 1},
      {"{ printf Fro; sleep 0.2; cat REST; } | \"$0\"", labelled("Shift_JIS"), "", 0},
  });
}

// A standard stream closed at start is neither read as an empty mailbox nor
// written to: the copy would be lost with status 0.
TEST_F(CharsetProgramTest, ClosedStandardStreams) {
  write("INBOX", MAILBOX);
  expect_shell_cases({
      {"\"$0\" < INBOX >&-", "", cannot_write_output(), 1},
      {"cat INBOX | \"$0\" >&-", "", cannot_write_output(), 1},
      {"\"$0\" < /dev/null >&-", "", cannot_write_output(), 1},
      {"\"$0\" <&-", "", cannot_read_input(), 1},
      {"\"$0\" --help >&-", "", charset_usage(), 0},
  });
  EXPECT_EQ(files(), std::set<std::string>{"INBOX"});
}

// Output appended to, or written over, the file being read is refused
// before a byte is written: the program would read its own output.
TEST_F(CharsetProgramTest, OutputOntoItsOwnInput) {
  write("INBOX", MAILBOX);
  expect_shell_cases({{"\"$0\" < INBOX >> INBOX", "", input_is_output(), 1},
                      {"\"$0\" < INBOX 1<> INBOX", "", input_is_output(), 1}});
  EXPECT_EQ(read("INBOX"), MAILBOX);
}
#endif

}  // namespace
}  // namespace tavro::testing
