// Decisions that depend only on the name of a character set, kept apart from
// the host so that they can be tested without installing any locale.
#pragma once

#include <cstddef>
#include <string_view>

#include "path/path.h"

namespace tavro {

// The lead bytes of Shift_JIS (code page 932).
constexpr lead_byte_range SHIFT_JIS_LEAD_BYTES[] = {{0x81, 0x9F}, {0xE0, 0xFC}};

// Whether `name` (as nl_langinfo(CODESET) gives it) is a Shift_JIS set:
// SHIFT_JIS, SJIS, CP932, WINDOWS-31J or MS_KANJI, in any case, with "-" and
// "_" ignored.
bool is_shift_jis_code_set(std::string_view name);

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

}  // namespace tavro
