// The console's form for a character set, and the bytes of one message
// line: the line breaks each host asks for, the cut at CONSOLE_LINE_MAX
// and the argument's control bytes as a terminal gets them.
#include "host/console_line.h"

#include <gtest/gtest.h>

#include <string>

#include "memory_streams.h"

namespace tavro {
namespace {

using testing::visible;

TEST(ConsoleForm, ByCodeSetName) {
  struct form_case {
    const char* name;
    console_form expected;
  };
  const form_case cases[] = {
      // The C and POSIX locales, and a set that was asked for but not found.
      {"ANSI_X3.4-1968", console_form::utf8},
      {"ansi_x3.4-1986", console_form::utf8},
      {"US-ASCII", console_form::utf8},
      {"", console_form::utf8},
      {"UTF-8", console_form::utf8},
      {"utf8", console_form::utf8},
      {"SHIFT_JIS", console_form::shift_jis},
      {"cp932", console_form::shift_jis},
      // Only the character set can say whether it holds the texts.
      {"EUC-JP", console_form::locale_set},
      {"ISO-8859-1", console_form::locale_set},
      {"UTF-16", console_form::locale_set},
      {"UTF-8X", console_form::locale_set},
  };
  for (const form_case& c : cases) {
    EXPECT_EQ(console_form_for_code_set(c.name), c.expected) << c.name;
  }
}

std::string line_of(std::string_view before, std::string_view argument, std::string_view after,
                    std::string_view line_break, std::string* argument_part = nullptr) {
  console_line line;
  compose_console_line(before, argument, after, line_break, &line);
  EXPECT_LE(line.argument_start, line.argument_end);
  EXPECT_LE(line.argument_end, line.size);
  if (argument_part) {
    *argument_part =
        std::string(line.bytes + line.argument_start, line.argument_end - line.argument_start);
  }
  return std::string(line.bytes, line.size);
}

TEST(ConsoleLine, Composition) {
  const std::string LONG(CONSOLE_LINE_MAX, 'a');
  struct line_case {
    std::string before, argument, after, line_break;
    std::string expected;
  };
  const line_case cases[] = {
      {"", "", "", "\n", "\n"},
      {"", "", "", "\r\n", "\r\n"},
      {"source: ", "A.MBX", "", "\n", "source: A.MBX\n"},
      // Each "\n" of the fixed texts becomes the host's line break; the
      // argument's bytes stay as they are.
      {"banner\n\n", "", "", "\r\n", "banner\r\n\r\n\r\n"},
      {"a\nb", "x\ny", "c\n", "\r\n", "a\r\nbx\nyc\r\n\r\n"},
      {"\x83\x5C", "\x95\x5C", "\x82\xA0", "\n", "\x83\x5C\x95\x5C\x82\xA0\n"},
      // The text is cut after CONSOLE_LINE_MAX bytes; the closing line
      // break still follows.
      {"", LONG + "b", "after", "\r\n", LONG + "\r\n"},
      {"e: ", LONG, "", "\n", "e: " + LONG.substr(3) + "\n"},
      {LONG.substr(1), "xyz", "", "\n", LONG.substr(1) + "x\n"},
      // A line break that does not fit whole is left out, and nothing after it.
      {LONG.substr(1) + "\n", "x", "", "\r\n", LONG.substr(1) + "\r\n"},
      {LONG.substr(2) + "\n", "x", "", "\r\n", LONG.substr(2) + "\r\n\r\n"},
      {LONG.substr(1) + "\n", "x", "", "\n", LONG.substr(1) + "\n\n"},
  };
  for (const line_case& c : cases) {
    EXPECT_EQ(visible(line_of(c.before, c.argument, c.after, c.line_break)), visible(c.expected))
        << visible(c.before) << " | " << visible(c.argument) << " | " << visible(c.after);
  }
}

TEST(ConsoleLine, ArgumentPlace) {
  std::string argument;
  EXPECT_EQ(line_of("a\nb", "ARG", "c", "\r\n", &argument), "a\r\nbARGc\r\n");
  EXPECT_EQ(argument, "ARG");
  std::string cut(CONSOLE_LINE_MAX - 2, 'x');
  line_of(cut, "ARG", "c", "\n", &argument);
  EXPECT_EQ(argument, "AR");
}

TEST(ConsoleLine, ControlBytesOfTheArgumentMarked) {
  struct mark_case {
    std::string argument, expected;
  };
  const mark_case cases[] = {
      {"A.MBX", "A.MBX"},
      {"\x1B[2J\x1B[H.MBX", "?[2J?[H.MBX"},
      {"X\r\xE5\x87\xBA.MBX", "X?\xE5\x87\xBA.MBX"},
      {std::string("\x01\x1F\x7F\0", 4), "????"},
      // Space, '~', 8-bit bytes and Shift_JIS characters (a second byte of
      // 0x40 or 0x5C too) stay.
      {" ~\x80\xFF\x83\x40\x95\x5C", " ~\x80\xFF\x83\x40\x95\x5C"},
  };
  for (const mark_case& c : cases) {
    console_line line;
    // The fixed texts keep their line breaks.
    compose_console_line("e:\n", c.argument, "\t", "\n", &line);
    mark_control_bytes(&line);
    EXPECT_EQ(visible(std::string(line.bytes, line.size)), visible("e:\n" + c.expected + "\t\n"))
        << visible(c.argument);
  }
}

}  // namespace
}  // namespace tavro
