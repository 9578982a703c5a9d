// The built-in conversion of the message texts to UTF-8.
#include "host/console_text.h"

namespace tavro {
namespace {

// The code point of the Shift_JIS character `code`, or 0 when it is not one
// of the texts' characters.
uint16_t unicode_of(uint16_t code) {
  for (size_t i = 0; i < TEXT_CHARACTER_COUNT; ++i) {
    if (TEXT_CHARACTERS[i].shift_jis == code) return TEXT_CHARACTERS[i].unicode;
  }
  return 0;
}

}  // namespace

bool is_ascii_text(std::string_view text) {
  for (char c : text) {
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  }
  return true;
}

bool append_utf8_from_shift_jis(std::string_view text, char* out, size_t capacity, size_t* used) {
  size_t n = *used;
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      if (n == capacity) return false;
      out[n++] = static_cast<char>(byte);
      continue;
    }
    if (i + 1 == text.size()) return false;
    uint16_t code = static_cast<uint16_t>(byte << 8 | static_cast<unsigned char>(text[++i]));
    uint16_t unicode = unicode_of(code);
    if (unicode == 0) return false;
    // Every code point in the table is at least 0x800, so it takes three
    // bytes: 1110xxxx 10xxxxxx 10xxxxxx.
    if (unicode < 0x800 || capacity - n < 3) return false;
    out[n++] = static_cast<char>(0xE0 | unicode >> 12);
    out[n++] = static_cast<char>(0x80 | (unicode >> 6 & 0x3F));
    out[n++] = static_cast<char>(0x80 | (unicode & 0x3F));
  }
  *used = n;
  return true;
}

}  // namespace tavro
