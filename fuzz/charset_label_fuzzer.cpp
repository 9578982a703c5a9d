// Fuzz entry point for the charset labelling pass: any bytes as a mailbox
// are labelled in memory and held against a plain line-by-line model of the
// rules, which keeps every line in a string.
//
// The first input byte steers the run: its bits pick the buffer sizes of
// the copying input (bits 0-2), of the input read ahead (bits 3-5) and of
// the output (bits 6-7), so that every rule also meets a buffer boundary.
// The rest is the mailbox.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "convert/charset_label.h"
#include "memory_streams.h"

namespace {

using namespace tavro;

constexpr size_t INPUT_SIZES[] = {1, 2, 3, 7, 16, 35, 255, 4096};
constexpr size_t OUTPUT_SIZES[] = {1, 5, 64, 4096};

void require(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "labelling property broken: %s\n", what);
  std::abort();
}

// The input's lines, each with its LF; the last one may have none.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t position = 0;
  while (position < text.size()) {
    size_t lf = text.find('\n', position);
    size_t stop = lf == std::string::npos ? text.size() : lf + 1;
    lines.push_back(text.substr(position, stop - position));
    position = stop;
  }
  return lines;
}

bool is_from_line(const std::string& line) { return line.compare(0, 5, "From ") == 0; }
bool is_empty_line(const std::string& line) { return line == "\n" || line == "\r\n"; }
bool is_blank(char c) { return c == ' ' || c == '\t'; }

// The field's name in lower case when the line is a field ("" otherwise):
// printable ASCII but ':', then blanks, then ':'.
std::string field_name(const std::string& line) {
  size_t end = 0;
  while (end < line.size() && line[end] > 0x20 && line[end] < 0x7F && line[end] != ':') ++end;
  size_t colon = end;
  while (colon < line.size() && is_blank(line[colon])) ++colon;
  if (end == 0 || colon == line.size() || line[colon] != ':') return "";
  std::string name = line.substr(0, end);
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

std::string line_end_of(const std::string& line) {
  if (line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0) return "\r\n";
  return line.empty() || line.back() != '\n' ? "" : "\n";
}

// The model: the copy, or false when the input is not a mailbox.
bool model_label(const std::string& mailbox, std::string_view charset, std::string* out) {
  std::vector<std::string> lines = lines_of(mailbox);
  if (!lines.empty() && !is_from_line(lines[0])) return false;
  size_t message = 0;
  while (message < lines.size()) {
    size_t end = message + 1;
    while (end < lines.size() && !is_from_line(lines[end])) ++end;
    size_t header_end = message + 1;
    bool content_type = false;
    bool mime_version = false;
    while (header_end < end) {
      const std::string& line = lines[header_end];
      std::string name = field_name(line);
      bool continuation = header_end > message + 1 && is_blank(line[0]) && !is_empty_line(line);
      if (name.empty() && !continuation) break;
      content_type = content_type || name == "content-type";
      mime_version = mime_version || name == "mime-version";
      ++header_end;
    }
    bool high_byte = false;
    for (size_t i = message + 1; i < end; ++i) {
      for (char c : lines[i]) high_byte = high_byte || static_cast<unsigned char>(c) > 0x7F;
    }
    for (size_t i = message; i < header_end; ++i) *out += lines[i];
    if (high_byte && !content_type) {
      std::string eol = line_end_of(lines[header_end - 1]);
      if (eol.empty()) {
        eol = line_end_of(lines[message]);
        *out += eol;
      }
      if (!mime_version) *out += "MIME-Version: 1.0" + eol;
      *out += "Content-Type: text/plain; charset=" + std::string(charset) + eol;
      if (header_end == end || !is_empty_line(lines[header_end])) *out += eol;
    }
    for (size_t i = header_end; i < end; ++i) *out += lines[i];
    message = end;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  unsigned control = size > 0 ? data[0] : 0;
  std::string mailbox(reinterpret_cast<const char*>(data) + (size > 0 ? 1 : 0),
                      size > 0 ? size - 1 : 0);
  size_t in_size = INPUT_SIZES[control & 7];
  size_t ahead_size = INPUT_SIZES[(control >> 3) & 7];
  testing::memory_source in(mailbox, in_size, in_size);
  testing::memory_source ahead(mailbox, ahead_size, ahead_size);
  testing::memory_sink out(OUTPUT_SIZES[(control >> 6) & 3]);
  label_result result = label_charset(in.stream, ahead.stream, out.stream, DEFAULT_CHARSET);

  std::string expected;
  bool is_mailbox = model_label(mailbox, DEFAULT_CHARSET, &expected);
  require(result == (is_mailbox ? label_result::done : label_result::not_a_mailbox),
          "the result differs from the model");
  require(out.bytes == expected, "the copy differs from the model");

  // Judged from its first bytes, read in pieces of the copying input's
  // size, the input is refused only when it is no mailbox, and always when
  // it is none and not too short to tell.
  bool may_begin = true;
  const auto* bytes = reinterpret_cast<const unsigned char*>(mailbox.data());
  for (size_t at = 0; at < mailbox.size(); at += in_size) {
    size_t piece = mailbox.size() - at < in_size ? mailbox.size() - at : in_size;
    may_begin = may_begin && may_begin_mailbox(at, bytes + at, piece);
  }
  require(may_begin || !is_mailbox, "a mailbox refused from its first bytes");
  require(!may_begin || is_mailbox || mailbox.size() < 5,
          "no mailbox, yet not refused from its first bytes");
  return 0;
}
