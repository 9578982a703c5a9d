// The charset labelling pass on in-memory mailboxes: which messages get the
// added lines and where, in LF and CR LF mailboxes, and its errors.
#include "convert/charset_label.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_streams.h"

namespace tavro {
namespace {

using testing::memory_sink;
using testing::memory_source;
using testing::visible;

// "日本" in Shift_JIS.
const std::string JA = "\x93\xfa\x96\x7b";
// No "\n" is left out of these two lines, so they can be put together and placed between header
// lines as they are. The expected texts are built from the pieces because a message that already
// has a MIME-Version field gets CT alone.
const std::string MV = "MIME-Version: 1.0\n";
const std::string CT = "Content-Type: text/plain; charset=Shift_JIS\n";
const std::string LABELS = MV + CT;

// The outcome together with what reached the sink, so that a refused input can be checked for
// having written nothing.
struct labelled {
  label_result result;
  std::string out;
};

// Labels `mailbox` through small buffers and reads of `chunk` bytes, so that
// lines cross buffer boundaries.
labelled label(const std::string& mailbox, std::string_view charset = DEFAULT_CHARSET,
               size_t chunk = 1 << 20) {
  // The pass reads the mailbox twice, so it needs two sources over the same text, each with its
  // own position.
  memory_source in(mailbox, 16, chunk);
  memory_source ahead(mailbox, 16, chunk);
  memory_sink out(16);
  labelled l;
  l.result = label_charset(in.stream, ahead.stream, out.stream, charset);
  l.out = out.bytes;
  return l;
}

// Expects bare LF line ends: a text that already had CR LF would come out with the CR doubled. The
// bytes of JA pass unchanged, since none of them is 0x0A.
std::string crlf(const std::string& lf) {
  std::string out;
  for (char c : lf) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

// Each expected text is the input with at most one insertion per message, made after its last
// header line. An empty line is added too where body text or the next message follows the header
// directly, and a last header line without an end gets one first. Messages with their own
// Content-Type, or with no 8-bit byte after the "From " line, come back unchanged.
TEST(CharsetLabelTest, Messages) {
  struct message_case {
    const char* what;
    std::string in, out;
  };
  const message_case cases[] = {
      {"header text", "From x\nSubject: " + JA + "\n\nbody\n\n",
       "From x\nSubject: " + JA + "\n" + LABELS + "\nbody\n\n"},
      {"body text", "From x\nSubject: a\n\n" + JA + "\n\n",
       "From x\nSubject: a\n" + LABELS + "\n" + JA + "\n\n"},
      {"the lowest byte above 0x7F", "From x\n\n\x80\n", "From x\n" + LABELS + "\n\x80\n"},
      {"7-bit only", "From x\nSubject: a\n\nbody\n\n", "From x\nSubject: a\n\nbody\n\n"},
      {"labelled", "From x\nContent-Type: text/plain; charset=iso-2022-jp\n\n" + JA + "\n\n",
       "From x\nContent-Type: text/plain; charset=iso-2022-jp\n\n" + JA + "\n\n"},
      {"labelled in another case", "From x\ncONTENT-tYPE: text/plain\n\n" + JA + "\n",
       "From x\ncONTENT-tYPE: text/plain\n\n" + JA + "\n"},
      {"labelled over continuation lines",
       "From x\nSubject: a\nContent-Type:\n text/plain;\n\tcharset=euc-jp\n\n" + JA + "\n",
       "From x\nSubject: a\nContent-Type:\n text/plain;\n\tcharset=euc-jp\n\n" + JA + "\n"},
      {"labelled with a blank before the colon", "From x\nContent-Type : text/plain\n\n" + JA,
       "From x\nContent-Type : text/plain\n\n" + JA},
      {"a longer field name", "From x\nContent-Types: a\n\n" + JA + "\n",
       "From x\nContent-Types: a\n" + LABELS + "\n" + JA + "\n"},
      {"MIME-Version present", "From x\nmime-version: 1.0\nSubject: " + JA + "\n\n",
       "From x\nmime-version: 1.0\nSubject: " + JA + "\n" + CT + "\n"},
      {"the lines go after a continuation line", "From x\nSubject: a\n " + JA + "\n\nb\n\n",
       "From x\nSubject: a\n " + JA + "\n" + LABELS + "\nb\n\n"},
      {"header only, ended by the message's empty line", "From x\nSubject: " + JA + "\n\n",
       "From x\nSubject: " + JA + "\n" + LABELS + "\n"},
      {"an empty header", "From x\n\n" + JA + "\n\n", "From x\n" + LABELS + "\n" + JA + "\n\n"},
      // Text right after the "From " line: an empty line keeps it the body.
      {"no header", "From x\n" + JA + " text\n\n", "From x\n" + LABELS + "\n" + JA + " text\n\n"},
      {"text after fields", "From x\nSubject: a\n" + JA + "\n\n",
       "From x\nSubject: a\n" + LABELS + "\n" + JA + "\n\n"},
      {"a name with a blank in it is text", "From x\nSubject: a\nX Y: z\n\n" + JA + "\n",
       "From x\nSubject: a\n" + LABELS + "\nX Y: z\n\n" + JA + "\n"},
      {"a continuation line with no field before it", "From x\n " + JA + "\n\n",
       "From x\n" + LABELS + "\n " + JA + "\n\n"},
      {"a header that runs into the next message",
       "From x\nSubject: " + JA + "\nFrom y\nSubject: a\n\n",
       "From x\nSubject: " + JA + "\n" + LABELS + "\nFrom y\nSubject: a\n\n"},
      {"a header that ends the input", "From x\nSubject: " + JA,
       "From x\nSubject: " + JA + "\n" + LABELS + "\n"},
      {">From lines are body lines", "From x\nSubject: a\n\n>From " + JA + "\n>From b\n\n",
       "From x\nSubject: a\n" + LABELS + "\n>From " + JA + "\n>From b\n\n"},
      {"each message on its own",
       "From x\nSubject: a\n\nb\n\nFrom y\nSubject: a\n\n" + JA + "\n\nFrom z\n\nc\n\n",
       "From x\nSubject: a\n\nb\n\nFrom y\nSubject: a\n" + LABELS + "\n" + JA +
           "\n\nFrom z\n\nc\n\n"},
      {"only bytes after the From line count", "From " + JA + "\nSubject: a\n\nb\n",
       "From " + JA + "\nSubject: a\n\nb\n"},
      {"an empty message", "From x\n", "From x\n"},
      {"an empty mailbox", "", ""},
  };
  // Each case runs twice from one LF table; the CR LF expectation is derived with crlf, so a new
  // case needs only its LF form.
  for (const message_case& c : cases) {
    labelled lf = label(c.in);
    EXPECT_EQ(lf.result, label_result::done) << c.what;
    EXPECT_EQ(visible(lf.out), visible(c.out)) << c.what;
    // The same mailbox with CR LF line ends gets CR LF lines, in reads of
    // one byte too.
    labelled cr_lf = label(crlf(c.in), DEFAULT_CHARSET, 1);
    // With one byte per read, a CR and its LF never arrive together, so a line end has to be
    // recognised across reads.
    EXPECT_EQ(cr_lf.result, label_result::done) << c.what << " (CR LF)";
    EXPECT_EQ(visible(cr_lf.out), visible(crlf(c.out))) << c.what << " (CR LF)";
  }
}

TEST(CharsetLabelTest, LinesEndLikeTheLineBeforeThem) {
  // The "From " line and the empty line end in CR LF but the Subject line in LF. The added lines
  // follow the Subject line, so they take LF, and the empty line after them keeps its CR LF.
  labelled l = label("From x\r\nSubject: " + JA + "\n\r\nb\r\n");
  EXPECT_EQ(visible(l.out), visible("From x\r\nSubject: " + JA + "\n" + LABELS + "\r\nb\r\n"));
  // With no line end at all, the added one is of the "From " line's kind.
  l = label("From x\r\nSubject: " + JA);
  // Four line ends are added here: the one the Subject line lacks, one for each label line, and
  // the empty line that closes the header.
  EXPECT_EQ(visible(l.out), visible(crlf("From x\nSubject: " + JA + "\n" + LABELS + "\n")));
}

TEST(CharsetLabelTest, AnotherCharset) {
  labelled l = label("From x\n\n" + JA + "\n", "EUC-JP");
  EXPECT_EQ(l.out, "From x\n" + MV + "Content-Type: text/plain; charset=EUC-JP\n\n" + JA + "\n");
}

TEST(CharsetLabelTest, CharsetNames) {
  for (const char* name : {"Shift_JIS", "EUC-JP", "iso-2022-jp", "x.y+z"}) {
    EXPECT_TRUE(is_charset_name(name)) << name;
  }
  // The name goes unquoted into a header line, so a blank, ";", a quote or "=" would change how
  // the field is read, and a line break would begin another field.
  for (const char* name :
       {"", "a b", "a;b", "a\"b", "a=b", "a/b", "a\r\nX-Evil: 1", "\xe6\x97\xa5"}) {
    EXPECT_FALSE(is_charset_name(name)) << visible(name);
  }
  // The limit is inclusive: exactly CHARSET_NAME_MAX bytes pass and one more fails.
  EXPECT_TRUE(is_charset_name(std::string(CHARSET_NAME_MAX, 'a')));
  EXPECT_FALSE(is_charset_name(std::string(CHARSET_NAME_MAX + 1, 'a')));
}

TEST(CharsetLabelTest, NotAMailbox) {
  for (const char* in :
       {"Subject: a\n\nFrom x\n", "\nFrom x\n", ">From x\n", "From\n", "from x\n", "Fro"}) {
    // JA gives every input 8-bit bytes, so a refusal can't be confused with a mailbox that needs
    // no label.
    labelled l = label(in + std::string(JA));
    EXPECT_EQ(l.result, label_result::not_a_mailbox) << visible(in);
    // The start has to be judged before the first byte is written.
    EXPECT_EQ(l.out, "") << visible(in);
  }
}

// An input that comes in pieces is judged from its first bytes, in pieces
// split anywhere, as the whole pass judges it.
TEST(CharsetLabelTest, NotAMailboxFromItsFirstBytes) {
  constexpr label_result DONE = label_result::done;
  constexpr label_result NOT_A_MAILBOX = label_result::not_a_mailbox;
  struct start_case {
    std::string in;
    // Differs from the result only for "Fro": as far as it goes it agrees with "From ", but the
    // whole pass sees the input end there.
    bool may_begin;
    label_result result;
  };
  const start_case cases[] = {
      {"From x\nSubject: " + JA + "\n\n", true, DONE},
      {"From \n", true, DONE},
      {"", true, DONE},
      // Too short to be refused from its first bytes.
      {"Fro", true, NOT_A_MAILBOX},
      {"from x\n", false, NOT_A_MAILBOX},
      {">From x\n", false, NOT_A_MAILBOX},
      {"\nFrom x\n", false, NOT_A_MAILBOX},
      {"From\nFrom x\n", false, NOT_A_MAILBOX},
      {"Subject: a\n\nFrom x\n", false, NOT_A_MAILBOX},
      {std::string(100, '\0'), false, NOT_A_MAILBOX},
      {"Fro" + std::string(100, '\0'), false, NOT_A_MAILBOX},
  };
  for (const start_case& c : cases) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(c.in.data());
    // Both ends are included, so either piece may be empty: "Fro" is split as 0+3, 1+2, 2+1 and
    // 3+0.
    for (size_t split = 0; split <= c.in.size(); ++split) {
      // The first argument is the piece's offset in the whole input. "Fro" followed by NULs, split
      // at 3, passes its first piece and is refused by the second, whose first byte stands where
      // "m" belongs.
      bool agree = may_begin_mailbox(0, bytes, split) &&
                   may_begin_mailbox(split, bytes + split, c.in.size() - split);
      EXPECT_EQ(agree, c.may_begin) << visible(c.in) << " split at " << split;
    }
    EXPECT_EQ(label(c.in).result, c.result) << visible(c.in);
  }
}

TEST(CharsetLabelTest, Errors) {
  const std::string mailbox = "From x\nSubject: " + JA + "\n\n" + std::string(100, 'b') + "\n";
  // The mailbox has 123 bytes: 0 and 3 lie inside "From ", where a failed read must not be taken
  // for a wrong start, 30 lies in the body, and 122 is the last byte.
  for (size_t at : {size_t{0}, size_t{3}, size_t{30}, mailbox.size() - 1}) {
    for (bool in_ahead : {false, true}) {
      memory_source in(mailbox, 16, 8);
      memory_source ahead(mailbox, 16, 8);
      (in_ahead ? ahead : in).fail_at = at;
      memory_sink out(16);
      EXPECT_EQ(label_charset(in.stream, ahead.stream, out.stream, DEFAULT_CHARSET),
                label_result::read_failed)
          << at << (in_ahead ? " ahead" : "");
    }
  }
  // The full output would be 185 bytes, 62 of them labels. A room of 20 ends inside the Subject
  // line, and 60 inside the added Content-Type line, which spans bytes 39 to 82.
  for (size_t room : {size_t{0}, size_t{20}, size_t{60}}) {
    memory_source in(mailbox, 16);
    memory_source ahead(mailbox, 16);
    memory_sink out(16);
    out.room = room;
    EXPECT_EQ(label_charset(in.stream, ahead.stream, out.stream, DEFAULT_CHARSET),
              label_result::write_failed)
        << room;
  }
}

}  // namespace
}  // namespace tavro
