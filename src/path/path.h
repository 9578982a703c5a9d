// DOS path rules: splitting an argument into drive, directory, name and
// extension, and joining parts back, with fixed maximum lengths and respect
// for double-byte characters whose second byte looks like a separator.
#pragma once

#include <cstddef>
#include <string_view>

#include "path/fixed_text.h"

namespace tavro {

constexpr size_t DRIVE_MAX = 2;
constexpr size_t DIRECTORY_MAX = 65;
constexpr size_t NAME_MAX_BYTES = 8;
constexpr size_t EXTENSION_MAX = 4;
// Only this many bytes of an argument (after its leading spaces) are split.
constexpr size_t PATH_TEXT_MAX = 80;
// Room for any joined path: "X:" + directory + "\" + name + "." + extension.
constexpr size_t MERGED_PATH_MAX =
    DRIVE_MAX + DIRECTORY_MAX + 1 + NAME_MAX_BYTES + 1 + EXTENSION_MAX;

// The names of a folder job: a folder is NAME.MBX; its work file NAME.$$$
// and the mailbox NAME lie in the current directory; the mailbox is written
// as NAME.$$M and then put in place of NAME. Each extension is kept with its
// dot.
constexpr std::string_view FOLDER_EXTENSION = ".MBX";
constexpr std::string_view WORK_EXTENSION = ".$$$";
constexpr std::string_view NEW_MAILBOX_EXTENSION = ".$$M";

struct path_parts {
  fixed_text<DRIVE_MAX> drive;
  fixed_text<DIRECTORY_MAX> directory;
  fixed_text<NAME_MAX_BYTES> name;
  fixed_text<EXTENSION_MAX> extension;
};

// Inclusive range of byte values that begin a double-byte character.
struct lead_byte_range {
  unsigned char first;
  unsigned char last;
};

constexpr size_t LEAD_BYTE_RANGES_MAX = 8;

// The lead-byte table in force, filled once at start-up (empty: every byte
// is a single-byte character). Ranges beyond LEAD_BYTE_RANGES_MAX are dropped.
void set_lead_byte_ranges(const lead_byte_range* ranges, size_t count);

// Whether the byte at `position` of `text` is a single-byte character rather
// than the first or second byte of a double-byte one. A position at or past
// the end of the text (or past a NUL in it) answers true. "/" is never a
// second byte: it is a single byte even right after a lead byte, which then
// stands alone, as every file system takes it for a separator.
bool is_single_byte_at(std::string_view text, size_t position);

// Whether `a` and `b` are the same name as DOS compares names: byte for
// byte, except that an ASCII letter that is a single-byte character (by
// the lead-byte table in force) matches its other case. The second byte of
// a double-byte character is compared exactly, even where it has the value
// of a letter.
bool names_match_ignoring_case(std::string_view a, std::string_view b);

// Whether the name's extension part is FOLDER_EXTENSION in any letter case:
// a mailbox of that name would take the place of a folder.
bool has_folder_extension(std::string_view name);

// Splits `text` by the DOS rules; parts that are too long are cut.
path_parts split_path(std::string_view text);

// Joins the parts: "D:" (first byte of the drive), the directory with
// `separator` added unless it already ends in a single-byte separator, the
// name, and the extension with a "." put before it unless it has one. Parts
// longer than their maximum are cut first, so the result always fits.
fixed_text<MERGED_PATH_MAX> merge_path(std::string_view drive, std::string_view directory,
                                       std::string_view name, std::string_view extension,
                                       char separator = '\\');

}  // namespace tavro
