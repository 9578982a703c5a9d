// Folder files and what the program makes of them, built in memory for the
// tests: the layout's pieces, and a large folder with its work file and
// mailbox.
#pragma once

#include <string>

namespace tavro::testing {

// A NUL byte, the line terminator of folder text.
inline const std::string NUL(1, '\0');
// A separator line as the mailbox holds it, and as the work file holds it.
inline const std::string MAILBOX_SEPARATOR = "From tavro Sat May  3 01:00:00 1997\r\n";
inline const std::string WORK_SEPARATOR = NUL + MAILBOX_SEPARATOR;

// A folder file: the signature, an 81-byte header, then `body`.
inline std::string folder(const std::string& body) {
  return "JMF6" + std::string(81, '\x01') + body;
}
// A record header: the marker and 14 header bytes.
inline std::string record() { return std::string("\x7F").append(14, '\x02'); }

// A folder of `count` messages of about `line_size` bytes each (a subject
// and one line of text), its work file and its mailbox.
struct large_folder {
  std::string folder, work, mailbox;
};
inline large_folder make_large_folder(int count, size_t line_size = 998) {
  large_folder f;
  std::string body;
  const std::string text = "line of text \x82\xA0\x82\xA2 ";
  const std::string line = text + std::string(line_size - text.size(), 'x');
  for (int i = 0; i < count; ++i) {
    std::string subject = "Subject: " + std::to_string(i);
    body += record() + subject + NUL + line + NUL;
    f.work += WORK_SEPARATOR + subject + "\r\n" + line + "\r\n";
    if (i > 0) f.mailbox += "\r\n";
    f.mailbox += MAILBOX_SEPARATOR + subject + "\r\n" + line + "\r\n";
  }
  f.mailbox += "\r\n";
  f.folder = folder(body);
  return f;
}

}  // namespace tavro::testing
