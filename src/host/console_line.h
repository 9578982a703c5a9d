// What a console message is made of, apart from any host: the form the
// texts take on a console of a given character set, and the bytes of one
// message line. Pure: each host only writes the bytes (or, on a Windows
// console, their UTF-16).
#pragma once

#include <cstddef>
#include <string_view>

namespace tavro {

// The longest console message, in bytes, its closing line break aside; a
// longer one is cut.
constexpr size_t CONSOLE_LINE_MAX = 1024;
// The longest line break a host uses (CR LF).
constexpr size_t LINE_BREAK_MAX = 2;

// How the Shift_JIS message texts are written to a console.
enum class console_form {
  shift_jis,   // their own bytes
  utf8,        // converted to UTF-8
  locale_set,  // converted to the locale's set if it holds them, otherwise to UTF-8
};

// The form for a console whose character set is `name` (as
// nl_langinfo(CODESET) gives it; names compared as in
// is_shift_jis_code_set): shift_jis for a Shift_JIS set; utf8 for UTF-8 and
// for plain ASCII (ANSI_X3.4-1968, the C and POSIX locales' set; also an
// empty name), since such a console can show no Japanese text of its own and
// today's terminals read UTF-8; locale_set for every other name.
console_form console_form_for_code_set(std::string_view name);

// One message line as the console gets it.
struct console_line {
  char bytes[CONSOLE_LINE_MAX + LINE_BREAK_MAX];
  size_t size = 0;
  // Where the argument's bytes stand, for a host that converts them apart
  // from the fixed texts.
  size_t argument_start = 0;
  size_t argument_end = 0;
};

// Makes the line of a message: the fixed text `before`, the `argument`
// bytes as they are, the fixed text `after`, each "\n" of the fixed texts as
// `line_break` (at most LINE_BREAK_MAX bytes), and `line_break` again to end
// the line. The text is cut after CONSOLE_LINE_MAX bytes, never inside a
// line break; the line break that ends the line always follows.
void compose_console_line(std::string_view before, std::string_view argument,
                          std::string_view after, std::string_view line_break, console_line* line);

// Turns each byte of the line's argument below 0x20, and 0x7F, into '?', as
// a terminal is to get it: a name's ESC or CR would otherwise be taken for
// the terminal's own controls (clear the screen, draw over the line). No
// byte of a Shift_JIS or UTF-8 character after its first is one of them,
// so characters stay whole.
void mark_control_bytes(console_line* line);

}  // namespace tavro
