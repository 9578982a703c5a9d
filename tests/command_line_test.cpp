// The DOS command tail split into words: a table of tails and the words
// each gives.
#include "host/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "memory_streams.h"

namespace tavro {
namespace {

using testing::visible;

std::vector<std::string> split(const std::string& tail) {
  command_words out;
  split_command_line(tail, &out);
  std::vector<std::string> words;
  for (size_t i = 0; i < out.count; ++i) words.push_back(out.words[i]);
  return words;
}

struct command_line_case {
  std::string tail;
  std::vector<std::string> words;
};

TEST(CommandLineTest, SplitsTheTailIntoWords) {
  const command_line_case cases[] = {
      {"", {}},
      {"\r", {}},
      {"   \t ", {}},
      {" INBOX", {"INBOX"}},
      {" INBOX SENT\tDRAFTS", {"INBOX", "SENT", "DRAFTS"}},
      {"  A  \t B  ", {"A", "B"}},
      {" \"MY MAIL\"", {"MY MAIL"}},
      {" \"A\tB\" C", {"A\tB", "C"}},
      {" C:\\\"MY MAIL\"\\IN", {"C:\\MY MAIL\\IN"}},
      {" A\"B C\"D E", {"AB CD", "E"}},
      {" \"\"", {""}},
      {" \"\" X", {"", "X"}},
      {" A\"\"B", {"AB"}},
      {" \"OPEN ENDED", {"OPEN ENDED"}},
      {" A \"", {"A", ""}},
      // What follows the CR is not part of the tail.
      {" INBOX\r SENT", {"INBOX"}},
      {" \"A\rB\"", {"A"}},
      // Shift_JIS stays as it is, "\" as a second byte included.
      {" \x95\x5C.MBX \x83\x5C", {"\x95\x5C.MBX", "\x83\x5C"}},
      // Other bytes that some shells treat specially are plain.
      {" A\\\"B C\\\"", {"A\\B C\\"}},
      {" ,;= <>|", {",;=", "<>|"}},
  };
  for (const command_line_case& c : cases) {
    EXPECT_EQ(split(c.tail), c.words) << visible(c.tail);
  }
}

TEST(CommandLineTest, ReadsNoMoreThanDosKeeps) {
  std::string long_word(200, 'X');
  EXPECT_EQ(split(long_word), std::vector<std::string>{std::string(COMMAND_TAIL_MAX, 'X')});
  // One-byte words with one blank between them: the most words a tail holds.
  std::string many;
  for (size_t i = 0; i < 100; ++i) many += " Z";
  std::vector<std::string> words = split(many.substr(1));
  EXPECT_EQ(words.size(), COMMAND_WORDS_MAX);
  EXPECT_EQ(words.back(), "Z");
  // Quotes that hold only blanks still fit the word storage.
  std::string quoted;
  while (quoted.size() + 3 <= COMMAND_TAIL_MAX) quoted += "\"\" ";
  EXPECT_EQ(split(quoted), std::vector<std::string>(quoted.size() / 3, ""));
}

}  // namespace
}  // namespace tavro
