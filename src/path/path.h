// DOS path rules: splitting an argument into drive, directory, name and
// extension, and joining parts back, with the DOS length limits or those of
// a host with long names, and respect for double-byte characters whose
// second byte looks like a separator.
#pragma once

#include <cstddef>
#include <string_view>

#include "path/fixed_text.h"

namespace tavro {

// Which length limits the rules keep.
enum class path_limits {
  // The DOS file system's: only the first 80 bytes of an argument are
  // split, and the directory is cut to 65 bytes, the name to 8 and the
  // extension to 4, wherever the byte falls.
  dos,
  // A host with long names: the argument and its directory stay whole; the
  // name is cut to 8 and the extension to 4 by the bytes their text takes in
  // Shift_JIS (character_at), never inside a character.
  long_names,
};

// The limits of the host this build is for: DOS's on DOS, where its file
// system keeps them, else those of a host with long names.
#if defined(TAVRO_DOS_NAMES)
constexpr path_limits HOST_PATH_LIMITS = path_limits::dos;
#else
constexpr path_limits HOST_PATH_LIMITS = path_limits::long_names;
#endif

constexpr size_t DRIVE_MAX = 2;
constexpr size_t DOS_DIRECTORY_MAX = 65;
// Only this many bytes of an argument (after its leading spaces) are split
// under the DOS limits.
constexpr size_t DOS_PATH_TEXT_MAX = 80;
// The name's and the extension's (its dot included) most bytes: of the text
// itself under the DOS limits, of its Shift_JIS under long names.
constexpr size_t NAME_LENGTH_MAX = 8;
constexpr size_t EXTENSION_LENGTH_MAX = 4;
// The most bytes a cut name holds: under long names a character that
// Shift_JIS writes in one byte may take three of UTF-8 (half-width katakana).
#if defined(TAVRO_DOS_NAMES)
constexpr size_t NAME_BYTES_MAX = NAME_LENGTH_MAX;
#else
constexpr size_t NAME_BYTES_MAX = 3 * NAME_LENGTH_MAX;
#endif
// Room for a joined folder path: under the DOS limits "X:" + directory +
// "\" + name + "." + extension; else the longest path a host with long
// names opens (Linux's PATH_MAX, its NUL aside).
#if defined(TAVRO_DOS_NAMES)
constexpr size_t FOLDER_PATH_MAX =
    DRIVE_MAX + DOS_DIRECTORY_MAX + 1 + NAME_LENGTH_MAX + 1 + EXTENSION_LENGTH_MAX;
#else
constexpr size_t FOLDER_PATH_MAX = 4095;
#endif

// The names of a folder job: a folder is NAME.MBX; its work file NAME.$$$
// and the mailbox NAME lie in the current directory; the mailbox is written
// as NAME.$$M and then put in place of NAME. Each extension is kept with its
// dot.
constexpr std::string_view FOLDER_EXTENSION = ".MBX";
constexpr std::string_view WORK_EXTENSION = ".$$$";
constexpr std::string_view NEW_MAILBOX_EXTENSION = ".$$M";

// The parts of a split text, each a piece of it: a part that was cut is
// the start of what the rules found.
struct path_parts {
  std::string_view drive;
  std::string_view directory;
  std::string_view name;
  std::string_view extension;
  std::string_view written_name;  // the name before its cut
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

// The character that begins at `text[position]`, as the name cut counts
// it: with a lead-byte table in force, a lead byte and the byte after it are
// one character of 2 (a lead byte at the end, or before a "/", stands
// alone); without one, a valid UTF-8 sequence is one character, of 1 for
// ASCII and half-width katakana and 2 for any other, as Shift_JIS writes it
// (or would, for a character it lacks); any other byte is one of 1.
struct name_character {
  size_t bytes;
  size_t shift_jis_length;
};
name_character character_at(std::string_view text, size_t position);

// What follows the last "\" of `path` that is a character of its own
// (character_at), as the second byte of a double-byte character (表 is
// 95 5C) may have the value of "\": the last part of a DOS full name.
std::string_view last_part(std::string_view path);

// The longest start of `text` made of whole characters (character_at) whose
// Shift_JIS lengths add up to at most `max`.
std::string_view cut_by_shift_jis_length(std::string_view text, size_t max);

// Splits `text` by the DOS rules into pieces of it; parts longer than
// `limits` allow are cut.
path_parts split_path(std::string_view text, path_limits limits);

// Joins the parts into `*out`: "D:" (first byte of the drive), the directory
// with `separator` added unless it already ends in a single-byte separator,
// the name, and the extension with a "." put before it unless it has one.
// False, with `*out` empty, when the result is longer than FOLDER_PATH_MAX:
// no part is cut here.
bool merge_path(std::string_view drive, std::string_view directory, std::string_view name,
                std::string_view extension, char separator, fixed_text<FOLDER_PATH_MAX>* out);

}  // namespace tavro
