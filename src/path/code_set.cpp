// Recognising character sets by their names.
#include "path/code_set.h"

#include <initializer_list>

namespace tavro {
namespace {

constexpr size_t FOLDED_NAME_MAX = 32;

}  // namespace

// Only the name is folded, so each known entry must already be upper case without '-' or '_':
// "Shift_JIS" becomes "SHIFTJIS" and matches that entry.
bool code_set_is_one_of(std::string_view name, std::initializer_list<std::string_view> known) {
  char folded[FOLDED_NAME_MAX];
  size_t n = 0;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    // A 33rd kept character ends the search; cutting the name short instead could let its first 32
    // match.
    if (n == sizeof folded) return false;
    folded[n++] = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view key(folded, n);
  for (std::string_view candidate : known) {
    if (key == candidate) return true;
  }
  return false;
}

bool is_shift_jis_code_set(std::string_view name) {
  return code_set_is_one_of(name, {"SHIFTJIS", "SJIS", "CP932", "WINDOWS31J", "MSKANJI"});
}

}  // namespace tavro
