// Plain models of the two passes, one byte or one line at a time as the
// rules read, with none of the passes' block steps: the unit tests and the
// fuzz entry point hold every scan kind's output against them.
#pragma once

#include <cstdint>
#include <string>

#include "convert/format.h"

namespace tavro::testing {

inline const std::string& marked_separator() {
  static const std::string text =
      std::string(1, char(SEPARATOR_MARK)) + std::string(SEPARATOR_TEXT);
  return text;
}

// The work file the decoder must write for `folder` (signature included).
inline std::string model_work(const std::string& folder, uint64_t* records) {
  size_t position = FOLDER_SIGNATURE.size();
  size_t header_end = position + FOLDER_HEADER_SKIP;
  position = header_end < folder.size() ? header_end : folder.size();
  std::string work;
  bool at_line_start = true;
  *records = 0;
  while (position < folder.size()) {
    unsigned char byte = static_cast<unsigned char>(folder[position++]);
    if (byte == LINE_TERMINATOR) {
      if (!at_line_start) work += "\r\n";
      at_line_start = true;
    } else if (byte == RECORD_MARKER && at_line_start) {
      // The header's bytes after the marker; cut short, it writes nothing.
      if (folder.size() - position < RECORD_HEADER_AFTER_MARKER) break;
      position += RECORD_HEADER_AFTER_MARKER;
      work += marked_separator() + "\r\n";
      ++*records;
      at_line_start = false;
    } else {
      work += static_cast<char>(byte);
      at_line_start = false;
    }
  }
  return work;
}

// Every message of a mailbox ends with an empty line: one goes before each
// separator that does not start the mailbox (put_message_end, called where
// a separator is about to be written), and one at the end of a mailbox that
// holds a separator, after a line end of the last line's own if it had none
// (end_last_message).
inline void put_message_end(std::string& mailbox) {
  if (!mailbox.empty()) mailbox += "\r\n";
}
inline void end_last_message(std::string& mailbox) {
  bool line_ended = mailbox.size() >= 2 && mailbox.compare(mailbox.size() - 2, 2, "\r\n") == 0;
  if (!line_ended) mailbox += "\r\n";
  mailbox += "\r\n";
}

// The mailbox the writer must make of `work`, one line at a time, with the
// message ends above.
inline std::string model_mailbox(const std::string& work) {
  std::string mailbox;
  bool any_separator = false;
  size_t position = 0;
  while (position < work.size()) {
    size_t lf = work.find('\n', position);
    size_t stop = lf == std::string::npos ? work.size() : lf;
    std::string line;
    for (size_t i = position; i < stop; ++i) {
      if (work[i] != '\r') line += work[i];
    }
    if (line.compare(0, marked_separator().size(), marked_separator()) == 0) {
      line.erase(0, 1);
      put_message_end(mailbox);
      any_separator = true;
    } else if (line.compare(0, QUOTE_PREFIX.size(), QUOTE_PREFIX) == 0) {
      line.insert(0, 1, QUOTE_MARK);
    }
    mailbox += line;
    if (lf == std::string::npos) break;
    mailbox += "\r\n";
    position = lf + 1;
  }
  if (any_separator) end_last_message(mailbox);
  return mailbox;
}

}  // namespace tavro::testing
