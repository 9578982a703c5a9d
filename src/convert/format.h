// The byte layouts of the folder file, the work file and the mailbox, in one
// place.
#pragma once

#include <cstddef>
#include <string_view>

namespace tavro {

// Folder file: signature (4 bytes), folder header (81 bytes), then the body.
constexpr std::string_view FOLDER_SIGNATURE = "JMF6";
constexpr size_t FOLDER_HEADER_SKIP = 81;

// In the body, 0x00 ends a text line.
constexpr unsigned char LINE_TERMINATOR = 0x00;
// At the start of a line, 0x7F begins a record header: the marker and the 14
// bytes after it, all discarded.
constexpr unsigned char RECORD_MARKER = 0x7F;
constexpr size_t RECORD_HEADER_AFTER_MARKER = 14;
constexpr size_t RECORD_HEADER_SIZE = 1 + RECORD_HEADER_AFTER_MARKER;

// The "From " line that starts every message; its date is fixed.
constexpr std::string_view SEPARATOR_TEXT = "From tavro Sat May  3 01:00:00 1997";

// Work file: each separator line is written as this mark (one NUL byte),
// SEPARATOR_TEXT and CR LF. Folder text never holds a NUL, so the mark tells
// real message boundaries from message lines that look like them.
constexpr unsigned char SEPARATOR_MARK = 0x00;
constexpr std::string_view LINE_END = "\r\n";

// The work file's separator line as one block of 38 bytes: SEPARATOR_MARK
// and SEPARATOR_TEXT (the MARKED_HEAD_SIZE bytes the mailbox writer
// compares), then LINE_END.
constexpr size_t MARKED_HEAD_SIZE = 1 + SEPARATOR_TEXT.size();
struct marked_separator_bytes {
  unsigned char bytes[MARKED_HEAD_SIZE + LINE_END.size()];
};
constexpr marked_separator_bytes make_marked_separator() {
  marked_separator_bytes line{};
  size_t n = 0;
  line.bytes[n++] = SEPARATOR_MARK;
  for (char c : SEPARATOR_TEXT) line.bytes[n++] = static_cast<unsigned char>(c);
  for (char c : LINE_END) line.bytes[n++] = static_cast<unsigned char>(c);
  return line;
}
constexpr marked_separator_bytes MARKED_SEPARATOR = make_marked_separator();
constexpr size_t MARKED_SEPARATOR_SIZE = sizeof MARKED_SEPARATOR.bytes;

// Mailbox: a line that begins with QUOTE_PREFIX and is not a separator gets
// ">" in front.
constexpr std::string_view QUOTE_PREFIX = "From ";
constexpr char QUOTE_MARK = '>';

}  // namespace tavro
