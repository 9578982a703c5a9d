// The console's form for a character set (declared in console_line.h). A
// file of its own, so that a host without character sets (DOS) links
// nothing of it.
#include "host/console_line.h"
#include "path/code_set.h"

namespace tavro {

console_form console_form_for_code_set(std::string_view name) {
  if (is_shift_jis_code_set(name)) return console_form::shift_jis;
  if (code_set_is_one_of(name, {"", "UTF8", "ANSIX3.41968", "ANSIX3.41986", "ASCII", "USASCII",
                                "ISO646US", "646"})) {
    return console_form::utf8;
  }
  return console_form::locale_set;
}

}  // namespace tavro
