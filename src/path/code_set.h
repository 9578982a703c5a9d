// Decisions that depend only on the name of a character set, kept apart from
// the host so that they can be tested without installing any locale.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <string_view>

#include "path/path.h"

namespace tavro {

// The lead bytes of Shift_JIS (code page 932).
constexpr lead_byte_range SHIFT_JIS_LEAD_BYTES[] = {{0x81, 0x9F}, {0xE0, 0xFC}};

// Whether `name` (as nl_langinfo(CODESET) gives it) is a Shift_JIS set:
// SHIFT_JIS, SJIS, CP932, WINDOWS-31J or MS_KANJI, in any case, with "-" and
// "_" ignored.
bool is_shift_jis_code_set(std::string_view name);

// Whether `name`, upper-cased and without "-" and "_", is one of `known`
// (each given in that folded form, such as "SHIFTJIS" or "UTF8").
bool code_set_is_one_of(std::string_view name, std::initializer_list<std::string_view> known);

}  // namespace tavro
