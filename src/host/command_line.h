// The DOS command tail split into words, as the start-up code of a DOS
// program does it before the program sees its arguments. Pure, so that every
// host's tests can run it.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavro {

// DOS keeps at most this many bytes of a command tail (offset 81h of the
// program segment prefix, ended by CR).
constexpr size_t COMMAND_TAIL_MAX = 127;
// Every word but the last takes at least one byte of the tail besides its
// own, so a tail never holds more words than this.
constexpr size_t COMMAND_WORDS_MAX = (COMMAND_TAIL_MAX + 1) / 2;

struct command_words {
  char text[COMMAND_TAIL_MAX + 1];  // the words, each ended by a NUL
  const char* words[COMMAND_WORDS_MAX];
  size_t count;
};

// Splits `tail` into words: blanks and tabs separate words; a stretch
// between double quotes belongs to the word it stands in, blanks and tabs
// included, with the quotes removed (so `""` is an empty word); a quote that
// is never closed runs to the end. The tail ends at its first CR or after
// COMMAND_TAIL_MAX bytes. No other byte is special: a Shift_JIS second byte
// is never a blank, a tab or a quote.
void split_command_line(std::string_view tail, command_words* out);

}  // namespace tavro
