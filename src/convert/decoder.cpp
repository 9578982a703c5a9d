// Decoding a folder body. Runs of text are found with memchr and copied as a
// block; the byte-level rules apply only at the start of a line, where a NUL
// or a record marker may stand.
#include "convert/decoder.h"

#include <cstring>

#include "convert/format.h"

namespace tavro {
namespace {

void put_separator_line(output_stream& work) {
  put_byte(work, SEPARATOR_MARK);
  put_bytes(work, SEPARATOR_TEXT.data(), SEPARATOR_TEXT.size());
  put_bytes(work, LINE_END.data(), LINE_END.size());
}

// Skips up to `count` bytes, fewer at the end of the input.
void skip_bytes(input_stream& in, size_t count) {
  while (count > 0 && refill(in)) {
    size_t available = in.end - in.position;
    size_t n = count < available ? count : available;
    in.position += n;
    count -= n;
  }
}

}  // namespace

signature_result check_signature(input_stream& folder) {
  for (char expected : FOLDER_SIGNATURE) {
    unsigned char byte;
    if (!read_byte(folder, &byte)) {
      return folder.failed ? signature_result::read_failed : signature_result::differs;
    }
    if (byte != static_cast<unsigned char>(expected)) return signature_result::differs;
  }
  return signature_result::matches;
}

pass_result decode_folder_body(input_stream& folder, output_stream& work, uint64_t* records) {
  uint64_t separators = 0;
  skip_bytes(folder, FOLDER_HEADER_SKIP);
  bool at_line_start = true;
  size_t header_left = 0;  // bytes of a record header still to be skipped
  while (!work.failed && refill(folder)) {
    const unsigned char* p = folder.buffer + folder.position;
    const unsigned char* end = folder.buffer + folder.end;
    if (header_left > 0) {
      size_t available = static_cast<size_t>(end - p);
      size_t n = header_left < available ? header_left : available;
      folder.position += n;
      header_left -= n;
      if (header_left == 0) {
        put_separator_line(work);
        ++separators;
        at_line_start = false;
      }
      continue;
    }
    if (at_line_start) {
      if (*p == LINE_TERMINATOR) {
        // A run of NULs ends at most one line.
        while (p < end && *p == LINE_TERMINATOR) ++p;
        folder.position = static_cast<size_t>(p - folder.buffer);
        continue;
      }
      if (*p == RECORD_MARKER) {
        ++folder.position;
        header_left = RECORD_HEADER_AFTER_MARKER;
        continue;
      }
      at_line_start = false;
    }
    const void* nul = std::memchr(p, LINE_TERMINATOR, static_cast<size_t>(end - p));
    if (nul == nullptr) {
      put_bytes(work, p, static_cast<size_t>(end - p));
      folder.position = folder.end;
      continue;
    }
    const unsigned char* line_end = static_cast<const unsigned char*>(nul);
    put_bytes(work, p, static_cast<size_t>(line_end - p));
    put_bytes(work, LINE_END.data(), LINE_END.size());
    folder.position = static_cast<size_t>(line_end + 1 - folder.buffer);
    at_line_start = true;
  }
  if (records) *records = separators;
  bool written = flush(work);
  if (folder.failed) return pass_result::read_failed;
  return written ? pass_result::done : pass_result::write_failed;
}

}  // namespace tavro
