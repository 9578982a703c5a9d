// Fuzz entry point for the path rules: any argument bytes (a NUL cannot be
// part of an argument, so NULs are dropped), split and joined under the DOS
// limits and those of long names, with the Shift_JIS lead-byte table and
// with the empty one.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>

#include "driver/driver.h"
#include "path/code_set.h"
#include "path/path.h"

namespace {

using namespace tavro;

// The longest folder path the driver may build under the DOS limits.
constexpr size_t DOS_FOLDER_PATH_MAX = 80;

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "path rule broken: %s\n", what);
  std::abort();
}

bool has_single_byte_separator(std::string_view text) {
  for (size_t i = 0; i < text.size(); ++i) {
    if ((text[i] == '\\' || text[i] == '/') && is_single_byte_at(text, i)) return true;
  }
  return false;
}

// Whether `cut` is `whole` up to the end of one of its characters.
bool ends_between_characters(std::string_view whole, std::string_view cut) {
  if (whole.substr(0, cut.size()) != cut) return false;
  size_t at = 0;
  while (at < cut.size()) at += character_at(whole, at).bytes;
  return at == cut.size();
}

size_t shift_jis_length(std::string_view text) {
  size_t length = 0;
  for (size_t at = 0; at < text.size(); at += character_at(text, at).bytes) {
    length += character_at(text, at).shift_jis_length;
  }
  return length;
}

std::string_view without_leading_spaces(std::string_view text) {
  size_t skip = 0;
  while (skip < text.size() && text[skip] == ' ') ++skip;
  return text.substr(skip);
}

void check_names(std::string_view argument, const path_parts& parts, char separator,
                 path_limits limits);

void check_argument(std::string_view argument, path_limits limits) {
  path_parts parts = split_path(argument, limits);
  std::string_view text = without_leading_spaces(argument);
  require(parts.drive.size() <= DRIVE_MAX, "drive too long");
  require(parts.drive.empty() || (parts.drive.size() == 2 && parts.drive[1] == ':'),
          "drive is not a letter and a colon");
  require(parts.extension.empty() || parts.extension[0] == '.',
          "extension does not begin with a dot");
  require(!has_single_byte_separator(parts.written_name), "separator inside the name");
  require(parts.written_name.substr(0, parts.name.size()) == parts.name,
          "the name is not the start of the name as written");
  if (limits == path_limits::dos) {
    require(parts.directory.size() <= DOS_DIRECTORY_MAX, "directory too long");
    require(parts.name.size() <= NAME_LENGTH_MAX, "name too long");
    require(parts.extension.size() <= EXTENSION_LENGTH_MAX, "extension too long");
  } else {
    // The drive and directory are the argument's own start, whole.
    require(text.substr(0, parts.drive.size() + parts.directory.size()) ==
                std::string(parts.drive) + std::string(parts.directory),
            "drive and directory are not the argument's start");
    require(parts.name.size() <= NAME_BYTES_MAX, "name longer than its room");
    require(shift_jis_length(parts.name) <= NAME_LENGTH_MAX, "name too long in Shift_JIS");
    require(shift_jis_length(parts.extension) <= EXTENSION_LENGTH_MAX,
            "extension too long in Shift_JIS");
    require(ends_between_characters(parts.written_name, parts.name),
            "the name is cut inside a character");
    // Only a name that does not fit is cut, and then by as little as it
    // takes: one more character would not fit.
    if (parts.name.size() < parts.written_name.size()) {
      size_t next = character_at(parts.written_name, parts.name.size()).shift_jis_length;
      require(shift_jis_length(parts.name) + next > NAME_LENGTH_MAX, "name cut too short");
    }
  }
  for (char separator : {'\\', '/'}) check_names(argument, parts, separator, limits);
}

// The names a job derives from `argument`, whose parts are `parts`.
void check_names(std::string_view argument, const path_parts& parts, char separator,
                 path_limits limits) {
  job_names names = names_for(argument, separator, limits);
  std::string_view folder_path = names.folder_path.view();
  // Every path is made of the argument's bytes with ".MBX" in place of its
  // extension and at most one separator added: never longer than that.
  size_t longest = without_leading_spaces(argument).size() + 1 + FOLDER_EXTENSION.size();
  if (limits == path_limits::dos) {
    require(folder_path.size() <= DOS_FOLDER_PATH_MAX, "folder path longer than 80 bytes");
    require(names.written_folder_path.size == 0, "a second path under the DOS limits");
  }
  for (std::string_view path : {folder_path, names.written_folder_path.view()}) {
    require(path.size() <= longest, "a folder path longer than the argument gives");
    require(path.empty() || path.substr(path.size() - 4) == ".MBX",
            "folder path does not end in .MBX");
    require(path.find('\0') == std::string_view::npos, "NUL in the folder path");
  }
  // A path is left out only where it could not be opened anyway.
  if (longest <= FOLDER_PATH_MAX) {
    require(!folder_path.empty(), "no folder path for an argument of this length");
    require(
        (names.written_folder_path.size != 0) ==
            (limits == path_limits::long_names && parts.name.size() != parts.written_name.size()),
        "the name as written is looked for exactly when the cut shortened it");
  }
  require(names.mailbox_name.view() == parts.name, "mailbox name is not the name");
  require(names.work_name.view() == std::string(parts.name) + ".$$$",
          "work-file name is not the name and .$$$");
  // All three lie in the current directory: no separator, and no "/" at
  // all, which every file system takes for one.
  for (std::string_view name :
       {names.work_name.view(), names.mailbox_name.view(), names.new_mailbox_name.view()}) {
    require(!has_single_byte_separator(name), "a job file outside .");
    require(name.find('/') == std::string_view::npos, "a job file with a / in its name");
  }
  require(names.new_mailbox_name.view() == std::string(parts.name) + ".$$M",
          "new mailbox name is not the name and .$$M");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string argument;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) argument += static_cast<char>(data[i]);
  }
  for (path_limits limits : {path_limits::dos, path_limits::long_names}) {
    tavro::set_lead_byte_ranges(nullptr, 0);
    check_argument(argument, limits);
    tavro::set_lead_byte_ranges(tavro::SHIFT_JIS_LEAD_BYTES,
                                std::size(tavro::SHIFT_JIS_LEAD_BYTES));
    check_argument(argument, limits);
  }
  return 0;
}
