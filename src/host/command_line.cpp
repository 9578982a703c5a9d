// Splitting a DOS command tail into words.
#include "host/command_line.h"

namespace tavro {

void split_command_line(std::string_view tail, command_words* out) {
  out->count = 0;
  size_t used = 0;
  size_t i = 0;
  size_t end = tail.size() < COMMAND_TAIL_MAX ? tail.size() : COMMAND_TAIL_MAX;
  for (size_t cr = 0; cr < end; ++cr) {
    if (tail[cr] == '\r') end = cr;
  }
  while (true) {
    while (i < end && (tail[i] == ' ' || tail[i] == '\t')) ++i;
    if (i == end || out->count == COMMAND_WORDS_MAX) break;
    out->words[out->count++] = out->text + used;
    bool quoted = false;
    for (; i < end; ++i) {
      char c = tail[i];
      if (c == '"') {
        quoted = !quoted;
      } else if (!quoted && (c == ' ' || c == '\t')) {
        break;
      } else {
        out->text[used++] = c;
      }
    }
    // A word's bytes and its NUL never take more room than the tail bytes it
    // came from plus one, and the text has room for that.
    out->text[used++] = '\0';
  }
}

}  // namespace tavro
