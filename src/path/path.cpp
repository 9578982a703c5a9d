// Splitting and joining DOS paths. The scan goes backwards over the text, as
// DOS does, and asks is_single_byte_at before it takes any byte for a
// separator.
#include "path/path.h"

#include <cstdint>

namespace tavro {
namespace {

lead_byte_range g_ranges[LEAD_BYTE_RANGES_MAX];
size_t g_range_count = 0;

bool is_lead_byte(unsigned char byte) {
  for (size_t i = 0; i < g_range_count; ++i) {
    if (byte >= g_ranges[i].first && byte <= g_ranges[i].last) return true;
  }
  return false;
}

bool is_separator_at(std::string_view text, size_t i) {
  return (text[i] == '\\' || text[i] == '/') && is_single_byte_at(text, i);
}

bool is_drive_colon_at(std::string_view text, size_t i) {
  return i == 1 && text[i] == ':' && is_single_byte_at(text, i);
}

// Whether the text ends in "." or ".." standing as a whole component: after
// the start of the text, a separator, or the drive colon.
bool ends_in_dot_directory(std::string_view text) {
  for (size_t dots = 1; dots <= 2; ++dots) {
    if (text.size() < dots) break;
    if (text.substr(text.size() - dots) != std::string_view("..", dots)) continue;
    if (text.size() == dots) return true;
    size_t before = text.size() - dots - 1;
    if (is_separator_at(text, before) || is_drive_colon_at(text, before)) return true;
  }
  return false;
}

std::string_view cut(std::string_view text, size_t max) { return text.substr(0, max); }

// The part `text` cut to at most `max` bytes (dos) or Shift_JIS bytes.
std::string_view cut_part(std::string_view text, size_t max, path_limits limits) {
  return limits == path_limits::dos ? cut(text, max) : cut_by_shift_jis_length(text, max);
}

// The length of the valid UTF-8 sequence at the start of `text` and its
// code point, or 0 when it does not begin with one (an overlong form, a
// surrogate, a code point past U+10FFFF, or a sequence cut short).
size_t utf8_sequence(std::string_view text, uint32_t* code_point) {
  unsigned char first = static_cast<unsigned char>(text[0]);
  size_t length;
  uint32_t code;
  uint32_t least;
  if (first < 0x80) {
    *code_point = first;
    return 1;
  } else if (first >= 0xC2 && first <= 0xDF) {
    length = 2, code = first & 0x1F, least = 0x80;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3, code = first & 0x0F, least = 0x800;
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4, code = first & 0x07, least = 0x10000;
  } else {
    return 0;
  }
  if (text.size() < length) return 0;
  for (size_t i = 1; i < length; ++i) {
    unsigned char next = static_cast<unsigned char>(text[i]);
    if ((next & 0xC0) != 0x80) return 0;
    code = (code << 6) | (next & 0x3F);
  }
  if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return 0;
  *code_point = code;
  return length;
}

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The part of an argument that is split: after its leading spaces, at most
// DOS_PATH_TEXT_MAX bytes under the DOS limits, and up to a NUL, which ends
// the text as it would in a C string.
std::string_view path_text(std::string_view text, path_limits limits) {
  size_t skip = 0;
  while (skip < text.size() && text[skip] == ' ') ++skip;
  text = text.substr(skip);
  if (limits == path_limits::dos) text = cut(text, DOS_PATH_TEXT_MAX);
  size_t nul = text.find('\0');
  return nul != std::string_view::npos ? text.substr(0, nul) : text;
}

}  // namespace

void set_lead_byte_ranges(const lead_byte_range* ranges, size_t count) {
  g_range_count = count < LEAD_BYTE_RANGES_MAX ? count : LEAD_BYTE_RANGES_MAX;
  for (size_t i = 0; i < g_range_count; ++i) g_ranges[i] = ranges[i];
}

bool is_single_byte_at(std::string_view text, size_t position) {
  bool after_lead = false;
  for (size_t i = 0; i <= position; ++i) {
    if (i >= text.size() || text[i] == '\0') return true;
    bool single = false;
    if (after_lead && text[i] != '/') {
      after_lead = false;
    } else if (is_lead_byte(static_cast<unsigned char>(text[i]))) {
      after_lead = true;
    } else {
      after_lead = false;
      single = true;
    }
    if (i == position) return single;
  }
  return true;
}

bool names_match_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  // Both names agree up to each byte compared, so the bytes of `a` tell
  // where the double-byte characters of both lie.
  bool after_lead = false;
  for (size_t i = 0; i < a.size(); ++i) {
    bool second_byte = after_lead;
    after_lead = !second_byte && is_lead_byte(static_cast<unsigned char>(a[i]));
    if (a[i] == b[i]) continue;
    if (second_byte || after_lead || ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

bool has_folder_extension(std::string_view name) {
  size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || name.size() - dot != FOLDER_EXTENSION.size()) return false;
  for (size_t i = 0; i < FOLDER_EXTENSION.size(); ++i) {
    char c = name[dot + i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != FOLDER_EXTENSION[i]) return false;
  }
  return true;
}

name_character character_at(std::string_view text, size_t position) {
  text = text.substr(position);
  if (g_range_count > 0) {
    bool pair =
        is_lead_byte(static_cast<unsigned char>(text[0])) && text.size() >= 2 && text[1] != '/';
    return pair ? name_character{2, 2} : name_character{1, 1};
  }
  uint32_t code = 0;
  size_t length = utf8_sequence(text, &code);
  if (length == 0) return {1, 1};
  bool one_byte = code < 0x80 || (code >= 0xFF61 && code <= 0xFF9F);  // ASCII, half-width kana
  return {length, one_byte ? size_t{1} : size_t{2}};
}

std::string_view last_part(std::string_view path) {
  size_t start = 0;
  for (size_t i = 0; i < path.size(); i += character_at(path, i).bytes) {
    if (path[i] == '\\') start = i + 1;
  }
  return path.substr(start);
}

std::string_view cut_by_shift_jis_length(std::string_view text, size_t max) {
  size_t end = 0;
  size_t length = 0;
  while (end < text.size()) {
    name_character c = character_at(text, end);
    if (length + c.shift_jis_length > max) break;
    length += c.shift_jis_length;
    end += c.bytes;
  }
  return text.substr(0, end);
}

path_parts split_path(std::string_view text, path_limits limits) {
  path_parts parts;
  text = path_text(text, limits);
  size_t end = text.size();  // text[0, end) is what is left once parts are taken off its end
  bool separator_found = false;
  bool extension_taken = false;
  size_t i = text.size();
  while (true) {
    if (i == 0) {  // the start of the text, before its first byte
      if (separator_found) {
        parts.directory = text.substr(0, end);
      } else {
        parts.written_name = text.substr(0, end);
      }
      break;
    }
    --i;
    char byte = text[i];
    if (byte == '.') {
      if (!separator_found && i + 1 == end && ends_in_dot_directory(text.substr(0, end))) {
        separator_found = true;
      } else if (!separator_found && !extension_taken) {
        parts.extension = cut_part(text.substr(i, end - i), EXTENSION_LENGTH_MAX, limits);
        end = i;
        extension_taken = true;
      }
      continue;
    }
    bool drive_colon = is_drive_colon_at(text, i);
    if (drive_colon && separator_found) {
      parts.directory = text.substr(2, end - 2);
      parts.drive = text.substr(0, 2);
      break;
    }
    if (!separator_found && (drive_colon || is_separator_at(text, i))) {
      parts.written_name = text.substr(i + 1, end - i - 1);
      end = i + 1;
      separator_found = true;
      if (drive_colon) {
        parts.drive = text.substr(0, 2);
        break;
      }
    }
  }
  parts.name = cut_part(parts.written_name, NAME_LENGTH_MAX, limits);
  if (limits == path_limits::dos) parts.directory = cut(parts.directory, DOS_DIRECTORY_MAX);
  return parts;
}

bool merge_path(std::string_view drive, std::string_view directory, std::string_view name,
                std::string_view extension, char separator, fixed_text<FOLDER_PATH_MAX>* out) {
  bool drive_given = !drive.empty();
  bool separator_added = !directory.empty() && !is_separator_at(directory, directory.size() - 1);
  bool dot_added = !extension.empty() && extension[0] != '.';
  size_t length = (drive_given ? 2 : 0) + directory.size() + (separator_added ? 1 : 0) +
                  name.size() + (dot_added ? 1 : 0) + extension.size();
  out->assign({});
  if (length > FOLDER_PATH_MAX) return false;
  if (drive_given) {
    out->append(drive[0]);
    out->append(':');
  }
  out->append(directory);
  if (separator_added) out->append(separator);
  out->append(name);
  if (dot_added) out->append('.');
  out->append(extension);
  return true;
}

}  // namespace tavro
