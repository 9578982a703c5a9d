// Recognising Shift_JIS by the name of a character set.
#include "path/code_set.h"

namespace tavro {

bool is_shift_jis_code_set(std::string_view name) {
  char folded[32];
  size_t n = 0;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    if (n == sizeof folded) return false;
    folded[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view key(folded, n);
  for (std::string_view known : {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI"}) {
    if (key == known) return true;
  }
  return false;
}

}  // namespace tavro
