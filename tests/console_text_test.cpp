// The console's form for each character set name, and the built-in UTF-8
// conversion of the message texts, checked against the C library's iconv.
#include "host/console_text.h"

#include <gtest/gtest.h>
#include <iconv.h>

#include <string>

#include "driver/messages.h"

namespace tavro {
namespace {

// `text` converted from Shift_JIS to UTF-8 by iconv; "(failed)" when it
// cannot be.
std::string iconv_utf8(const std::string& text) {
  iconv_t to_utf8 = iconv_open("UTF-8", "SHIFT_JIS");
  if (to_utf8 == reinterpret_cast<iconv_t>(-1)) return "(no iconv)";
  char out[1024];
  char* in_ptr = const_cast<char*>(text.data());
  size_t in_left = text.size();
  char* out_ptr = out;
  size_t out_left = sizeof out;
  size_t result = iconv(to_utf8, &in_ptr, &in_left, &out_ptr, &out_left);
  iconv_close(to_utf8);
  if (result != 0) return "(failed)";
  return std::string(out, sizeof out - out_left);
}

// `text` converted by the built-in table; "(failed)" when it cannot be.
std::string builtin_utf8(const std::string& text, size_t capacity = 1024) {
  char out[1024];
  size_t used = 0;
  if (!append_utf8_from_shift_jis(text, out, capacity, &used)) return "(failed)";
  return std::string(out, used);
}

std::string shift_jis_bytes(const text_character& c) {
  return {static_cast<char>(c.shift_jis >> 8), static_cast<char>(c.shift_jis & 0xFF)};
}

std::string all_message_texts() {
  std::string all;
  for (int i = 0; i < static_cast<int>(message_id::count); ++i) {
    message_text text = text_of(static_cast<message_id>(i));
    all.append(text.before).append(text.after);
  }
  return all;
}

TEST(ConsoleText, TableAgreesWithIconv) {
  for (size_t i = 0; i < TEXT_CHARACTER_COUNT; ++i) {
    std::string bytes = shift_jis_bytes(TEXT_CHARACTERS[i]);
    EXPECT_EQ(builtin_utf8(bytes), iconv_utf8(bytes)) << std::hex << TEXT_CHARACTERS[i].shift_jis;
  }
}

TEST(ConsoleText, EveryMessageTextConvertsAsIconvDoes) {
  ASSERT_GT(static_cast<int>(message_id::count), 0);
  for (int i = 0; i < static_cast<int>(message_id::count); ++i) {
    message_text text = text_of(static_cast<message_id>(i));
    for (std::string_view part : {text.before, text.after}) {
      std::string bytes(part);
      EXPECT_EQ(builtin_utf8(bytes), iconv_utf8(bytes)) << "message " << i;
    }
  }
}

TEST(ConsoleText, TableHoldsOnlyCharactersOfTheTexts) {
  // The host asks a locale's set to hold every character of the table: an
  // unused one could refuse a set that holds all the texts.
  const std::string all = all_message_texts();
  for (size_t i = 0; i < TEXT_CHARACTER_COUNT; ++i) {
    std::string bytes = shift_jis_bytes(TEXT_CHARACTERS[i]);
    bool found = false;
    for (size_t at = 0; at + 1 < all.size() && !found; ++at) {
      if (static_cast<unsigned char>(all[at]) < 0x80) continue;
      found = all.compare(at, 2, bytes) == 0;
      ++at;  // the second byte of this character
    }
    EXPECT_TRUE(found) << std::hex << TEXT_CHARACTERS[i].shift_jis;
  }
}

TEST(ConsoleText, FailsWithoutChangingTheOutput) {
  struct failure_case {
    std::string text;
    size_t capacity;
    const char* why;
  };
  const failure_case cases[] = {
      {"A\x83", 10, "ends after a lead byte"},
      {"\x82\x9F", 10, "a character the texts do not use (small hiragana A)"},
      {"\x88\x9F", 10, "a kanji the texts do not use"},
      {"\x83\x47", 2, "no room for its three bytes"},
      {"ABC", 2, "no room for ASCII"},
  };
  for (const failure_case& c : cases) {
    char out[16] = "kept";
    size_t used = 4;
    EXPECT_FALSE(append_utf8_from_shift_jis(c.text, out, 4 + c.capacity, &used)) << c.why;
    EXPECT_EQ(used, 4u) << c.why;
    EXPECT_EQ(std::string(out, 4), "kept") << c.why;
  }
  // Exactly enough room is enough.
  EXPECT_EQ(builtin_utf8("\x83\x47"
                         "A",
                         4),
            "\xE3\x82\xA8"
            "A");
}

TEST(ConsoleText, AsciiTexts) {
  EXPECT_TRUE(is_ascii_text("tavro Ver.1.0.0\n"));
  EXPECT_TRUE(is_ascii_text(""));
  EXPECT_FALSE(is_ascii_text("x\x81\x46"));
  EXPECT_FALSE(is_ascii_text("\x80"));
}

}  // namespace
}  // namespace tavro
