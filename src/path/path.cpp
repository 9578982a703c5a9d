// Splitting and joining DOS paths. The scan goes backwards over the text, as
// DOS does, and asks is_single_byte_at before it takes any byte for a
// separator.
#include "path/path.h"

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

char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// The part of an argument that is split: after its leading spaces, at most
// PATH_TEXT_MAX bytes, and up to a NUL, which ends the text as it would in a
// C string.
std::string_view path_text(std::string_view text) {
  size_t skip = 0;
  while (skip < text.size() && text[skip] == ' ') ++skip;
  text = cut(text.substr(skip), PATH_TEXT_MAX);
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

path_parts split_path(std::string_view text) {
  path_parts parts;
  text = path_text(text);
  size_t end = text.size();  // text[0, end) is what is left once parts are taken off its end
  bool separator_found = false;
  bool extension_taken = false;
  size_t i = text.size();
  while (true) {
    if (i == 0) {  // the start of the text, before its first byte
      if (separator_found) {
        parts.directory.assign(cut(text.substr(0, end), DIRECTORY_MAX));
      } else {
        parts.name.assign(cut(text.substr(0, end), NAME_MAX_BYTES));
      }
      break;
    }
    --i;
    char byte = text[i];
    if (byte == '.') {
      if (!separator_found && i + 1 == end && ends_in_dot_directory(text.substr(0, end))) {
        separator_found = true;
      } else if (!separator_found && !extension_taken) {
        parts.extension.assign(cut(text.substr(i, end - i), EXTENSION_MAX));
        end = i;
        extension_taken = true;
      }
      continue;
    }
    bool drive_colon = is_drive_colon_at(text, i);
    if (drive_colon && separator_found) {
      parts.directory.assign(cut(text.substr(2, end - 2), DIRECTORY_MAX));
      parts.drive.assign(text.substr(0, 2));
      break;
    }
    if (!separator_found && (drive_colon || is_separator_at(text, i))) {
      parts.name.assign(cut(text.substr(i + 1, end - i - 1), NAME_MAX_BYTES));
      end = i + 1;
      separator_found = true;
      if (drive_colon) {
        parts.drive.assign(text.substr(0, 2));
        break;
      }
    }
  }
  return parts;
}

fixed_text<MERGED_PATH_MAX> merge_path(std::string_view drive, std::string_view directory,
                                       std::string_view name, std::string_view extension,
                                       char separator) {
  directory = cut(directory, DIRECTORY_MAX);
  name = cut(name, NAME_MAX_BYTES);
  extension = cut(extension, EXTENSION_MAX);
  fixed_text<MERGED_PATH_MAX> path;
  if (!drive.empty()) {
    path.append(drive[0]);
    path.append(':');
  }
  if (!directory.empty()) {
    path.append(directory);
    size_t last = directory.size() - 1;
    if (!is_separator_at(directory, last)) path.append(separator);
  }
  path.append(name);
  if (!extension.empty()) {
    if (extension[0] != '.') path.append('.');
    path.append(extension);
  }
  return path;
}

}  // namespace tavro
