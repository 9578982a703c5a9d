// The mailbox writer on in-memory work files: separators, quoting, line
// ends, long lines, and errors.
#include "convert/writer.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "convert/format.h"
#include "memory_streams.h"
#include "pass_models.h"

namespace tavro {
namespace {

using testing::memory_sink;
using testing::memory_source;
using testing::visible;

const std::string MARKED_SEP = std::string(1, '\0') + std::string(SEPARATOR_TEXT);
const std::string SEP(SEPARATOR_TEXT);

// The mailbox of the line tables with every message ended by its empty
// line: in the tables' outputs each line that begins "From " is a
// separator (all others were quoted), so an empty line goes before each
// one that does not start the mailbox, and one more at the end, after a
// line end of the last line's own if it had none.
std::string with_message_ends(const std::string& mailbox) {
  std::string out;
  bool any_separator = false;
  size_t position = 0;
  while (position < mailbox.size()) {
    size_t lf = mailbox.find('\n', position);
    size_t stop = lf == std::string::npos ? mailbox.size() : lf + 1;
    if (mailbox.compare(position, 5, "From ") == 0) {
      testing::put_message_end(out);
      any_separator = true;
    }
    out.append(mailbox, position, stop - position);
    position = stop;
  }
  if (any_separator) testing::end_last_message(out);
  return out;
}

std::string copy(const std::string& work, size_t chunk = 1 << 20, size_t buffer = 16) {
  memory_source in(work, buffer, chunk);
  memory_sink out(buffer);
  EXPECT_EQ(copy_to_mailbox(in.stream, out.stream), pass_result::done) << visible(work);
  return out.bytes;
}

// Work-file bytes and the mailbox bytes they give. Each case starts at a
// line start, so that whole lines can be put in front of it.
const std::vector<std::pair<std::string, std::string>>& line_cases() {
  static const std::string long_line = std::string(255, 'a') + "From x" + std::string(39, 'b');
  static const std::vector<std::pair<std::string, std::string>> cases = {
      {MARKED_SEP + "\r\nFrom me\r\n", SEP + "\r\n>From me\r\n"},
      {MARKED_SEP + "\r\n" + MARKED_SEP + "\r\n", SEP + "\r\n" + SEP + "\r\n"},
      // The separator text without the mark is a message line like any other.
      {SEP + " and more\r\n", ">" + SEP + " and more\r\n"},
      {SEP + "\r\n", ">" + SEP + "\r\n"},
      {">From x\r\n", ">From x\r\n"},
      {"From\r\n", "From\r\n"},
      {"from x\r\nFROM x\r\nFrom:x\r\n", "from x\r\nFROM x\r\nFrom:x\r\n"},
      {"A\rB\n", "AB\r\n"},
      {"A\n", "A\r\n"},
      {"A\x1A"
       "B\r\n",
       "A\x1A"
       "B\r\n"},
      {long_line + "\r\n", long_line + "\r\n"},
      {"", ""},
      {"From x", ">From x"},
      // A message line that reads like a separator, in today's form or with
      // one space before the day, has no mark and is quoted.
      {SEP + "\r\n", ">" + SEP + "\r\n"},
      {"From tavro Sat May 3 01:00:00 1997\r\n", ">From tavro Sat May 3 01:00:00 1997\r\n"},
      {"From", "From"},
      {"\r\nFrom x\r\n", "\r\n>From x\r\n"},
      {"Fr\rom x\r\n", ">From x\r\n"},
      {"\rFrom x\r\n", ">From x\r\n"},
      {"\n\n\r\r\n", "\r\n\r\n\r\n"},
      {"x\r\r\n", "x\r\n"},
      // A NUL that is not a mark is copied; a mark cut short is no separator.
      {std::string("\0From x\r\n", 9), std::string("\0From x\r\n", 9)},
      {MARKED_SEP.substr(0, 20) + "\r\n", MARKED_SEP.substr(0, 20) + "\r\n"},
      {MARKED_SEP + "\r\n\x82\xA0"
                    "From\r\n",
       SEP + "\r\n\x82\xA0"
             "From\r\n"},
      // Lines that pass unchanged around ones that do not.
      {"Fx\r\nF\r\n\r\n\r\nFrom y\r\nz\r\n", "Fx\r\nF\r\n\r\n\r\n>From y\r\nz\r\n"},
      {"ab\r\ncd\ref\r\ngh\r\n", "ab\r\ncdef\r\ngh\r\n"},
      {"ab\r\ncd\nef\r\n", "ab\r\ncd\r\nef\r\n"},
      {"ab\r\n" + MARKED_SEP + " more\r\n", "ab\r\n" + SEP + " more\r\n"},
  };
  return cases;
}

TEST(WriterTest, Lines) {
  for (const auto& [work, mailbox] : line_cases()) {
    for (size_t chunk : {size_t(1), size_t(5), size_t(1) << 20}) {
      EXPECT_EQ(visible(copy(work, chunk)), visible(with_message_ends(mailbox)))
          << visible(work) << " chunk " << chunk;
    }
  }
}

// In large buffers, runs of lines that pass unchanged are found a block at
// a time; plain lines around each case move it across those blocks and
// across the ends of reads.
TEST(WriterTest, LinesAmongPlainLinesInLargeBuffers) {
  for (const auto& [work, mailbox] : line_cases()) {
    bool ends_line = work.empty() || work.back() == '\n';
    std::string after = ends_line ? std::string(150, 'w') + "\r\n" : "";
    for (size_t length = 0; length < 140; ++length) {
      std::string before = std::string(length, 'y') + "\r\n";
      for (size_t chunk : {size_t(97), size_t(1) << 20}) {
        EXPECT_EQ(visible(copy(before + work + after, chunk, 4096)),
                  visible(with_message_ends(before + mailbox + after)))
            << visible(work) << " after " << length << " chunk " << chunk;
      }
    }
  }
}

TEST(WriterTest, LargeBuffersGiveTheSameBytesAsSmallOnes) {
  // Large buffers let the writer pass runs of plain lines many bytes at a
  // time; 16-byte buffers never do. Mixed work files must come out the same.
  const std::string pieces[] = {"\r\n",
                                "\r",
                                "\n",
                                MARKED_SEP,
                                "From x",
                                "F",
                                std::string(1, '\0'),
                                "plain text",
                                std::string(16, 'p'),
                                std::string(33, 'q'),
                                ">From"};
  testing::seeded_random random{7};
  for (int round = 0; round < 500; ++round) {
    std::string work;
    for (size_t i = random.next() % 80; i > 0; --i)
      work += pieces[random.next() % std::size(pieces)];
    ASSERT_EQ(visible(copy(work, 1 << 20, 4096)), visible(copy(work, 1 << 20, 16)))
        << visible(work);
  }
}

// With two output buffers the stream goes on in one while the bytes of the
// other are written (beside the pass, where the host can): the bytes must
// come out the same, and those of each write stay untouched until the next.
TEST(WriterTest, TwoOutputBuffersGiveTheSameBytesAndLeaveEachWriteAlone) {
  const std::string pieces[] = {
      "\r\n", "\n", MARKED_SEP + "\r\n", "From x", "F", std::string(40, 'p'), std::string(300, 'q'),
      ">From"};
  testing::seeded_random random{11};
  for (int round = 0; round < 100; ++round) {
    std::string work;
    for (size_t i = random.next() % 60; i > 0; --i) {
      work += pieces[random.next() % std::size(pieces)];
    }
    const std::string expected = copy(work, 1 << 20, 16);
    for (auto [buffer, unit] : {std::pair<size_t, size_t>{16, 1}, {96, 32}, {4096, 1024}}) {
      memory_source in(work, 64, 1 + random.next() % 200);
      memory_sink out(buffer, unit);
      out.use_spare();
      ASSERT_EQ(copy_to_mailbox(in.stream, out.stream), pass_result::done);
      ASSERT_EQ(visible(out.bytes), visible(expected)) << "buffer " << buffer;
      EXPECT_FALSE(out.disturbed) << "buffer " << buffer << ": " << visible(work);
      EXPECT_FALSE(out.off_unit) << "buffer " << buffer;
    }
  }
}

TEST(WriterTest, FromIsQuotedOnlyAtTheStartOfALine) {
  // Lines around 255 bytes, where a reader of fixed-size pieces would take
  // the middle of a line for its start.
  for (size_t length : {size_t(254), size_t(255), size_t(256)}) {
    std::string line(length, 'x');
    // After a line end, "From " begins a line and is quoted.
    EXPECT_EQ(copy(line + "\r\nFrom a\r\n", 1 << 20, 4096), line + "\r\n>From a\r\n") << length;
    // Inside the same line it is text.
    EXPECT_EQ(copy(line + "From a\r\n", 1 << 20, 4096), line + "From a\r\n") << length;
  }
}

TEST(WriterTest, StopsAtReadAndWriteErrors) {
  std::string work = MARKED_SEP + "\r\n" + std::string(400, 'x') + "\r\n";
  memory_source in(work, 16, 7);
  in.fail_at = 200;
  memory_sink out(16);
  EXPECT_EQ(copy_to_mailbox(in.stream, out.stream), pass_result::read_failed);

  memory_source in2(work, 16);
  memory_sink full(16);
  full.room = 50;
  EXPECT_EQ(copy_to_mailbox(in2.stream, full.stream), pass_result::write_failed);
  EXPECT_LT(in2.offset, work.size());  // it gave up instead of reading on
}

}  // namespace
}  // namespace tavro
