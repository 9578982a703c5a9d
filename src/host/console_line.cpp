// The composition of a console message line.
#include "host/console_line.h"

namespace tavro {
namespace {

// A line being composed: bytes go in until CONSOLE_LINE_MAX, and once
// something did not fit, nothing more does.
struct line_builder {
  console_line* line;
  std::string_view line_break;
  bool full = false;

  void put(char byte) {
    if (full || line->size == CONSOLE_LINE_MAX) {
      full = true;
      return;
    }
    line->bytes[line->size++] = byte;
  }
  void put_line_break() {
    // A break goes in whole or not at all: with CR LF and 1023 bytes used, neither byte is written
    // and the text ends there.
    if (CONSOLE_LINE_MAX - line->size < line_break.size()) full = true;
    for (char c : line_break) put(c);
  }
  void put_fixed(std::string_view text) {
    for (char c : text) {
      if (c == '\n') {
        put_line_break();
      } else {
        put(c);
      }
    }
  }
};

}  // namespace

void compose_console_line(std::string_view before, std::string_view argument,
                          std::string_view after, std::string_view line_break, console_line* line) {
  line->size = 0;
  // The cut keeps the closing break within the LINE_BREAK_MAX bytes that the array has beyond
  // CONSOLE_LINE_MAX.
  if (line_break.size() > LINE_BREAK_MAX) line_break = line_break.substr(0, LINE_BREAK_MAX);
  line_builder builder{line, line_break};
  builder.put_fixed(before);
  line->argument_start = line->size;
  for (char c : argument) builder.put(c);
  // Equals argument_start when the argument is empty or `before` already filled the line.
  line->argument_end = line->size;
  builder.put_fixed(after);
  // Bypasses put, which would drop the break once the line is full.
  for (char c : builder.line_break) line->bytes[line->size++] = c;
}

void mark_control_bytes(console_line* line) {
  for (size_t i = line->argument_start; i < line->argument_end; ++i) {
    // Where char is signed, bytes from 0x80 up would otherwise compare below 0x20 and become '?'.
    unsigned char byte = static_cast<unsigned char>(line->bytes[i]);
    if (byte < 0x20 || byte == 0x7F) line->bytes[i] = '?';
  }
}

}  // namespace tavro
