// Fuzz entry point for the path rules: any argument bytes (a NUL cannot be
// part of an argument, so NULs are dropped), split and joined with the
// Shift_JIS lead-byte table and with the empty one.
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

// The longest folder path the driver may build.
constexpr size_t FOLDER_PATH_MAX = 80;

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

void check_names(std::string_view argument, const path_parts& parts, char separator);

void check_argument(std::string_view argument) {
  path_parts parts = split_path(argument);
  require(parts.drive.size <= DRIVE_MAX, "drive too long");
  require(parts.directory.size <= DIRECTORY_MAX, "directory too long");
  require(parts.name.size <= NAME_MAX_BYTES, "name too long");
  require(parts.extension.size <= EXTENSION_MAX, "extension too long");
  require(parts.drive.size == 0 || (parts.drive.size == 2 && parts.drive.bytes[1] == ':'),
          "drive is not a letter and a colon");
  require(parts.extension.size == 0 || parts.extension.bytes[0] == '.',
          "extension does not begin with a dot");
  require(!has_single_byte_separator(parts.name.view()), "separator inside the name");

  for (char separator : {'\\', '/'}) check_names(argument, parts, separator);
}

// The names a job derives from `argument`, whose parts are `parts`.
void check_names(std::string_view argument, const path_parts& parts, char separator) {
  job_names names = names_for(argument, separator);
  std::string_view folder_path = names.folder_path.view();
  require(folder_path.size() <= FOLDER_PATH_MAX, "folder path longer than 80 bytes");
  require(folder_path.size() >= 4 && folder_path.substr(folder_path.size() - 4) == ".MBX",
          "folder path does not end in .MBX");
  require(folder_path.find('\0') == std::string_view::npos, "NUL in the folder path");
  require(names.mailbox_name.view() == parts.name.view(), "mailbox name is not the name");
  require(names.work_name.view() == std::string(parts.name.view()) + ".$$$",
          "work-file name is not the name and .$$$");
  // All three lie in the current directory: no separator, and no "/" at
  // all, which every file system takes for one.
  for (std::string_view name :
       {names.work_name.view(), names.mailbox_name.view(), names.new_mailbox_name.view()}) {
    require(!has_single_byte_separator(name), "a job file outside .");
    require(name.find('/') == std::string_view::npos, "a job file with a / in its name");
  }
  require(names.new_mailbox_name.view() == std::string(parts.name.view()) + ".$$M",
          "new mailbox name is not the name and .$$M");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string argument;
  for (size_t i = 0; i < size; ++i) {
    if (data[i] != 0) argument += static_cast<char>(data[i]);
  }
  tavro::set_lead_byte_ranges(nullptr, 0);
  check_argument(argument);
  tavro::set_lead_byte_ranges(tavro::SHIFT_JIS_LEAD_BYTES, std::size(tavro::SHIFT_JIS_LEAD_BYTES));
  check_argument(argument);
  return 0;
}
