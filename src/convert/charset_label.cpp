// Labelling messages with a character set. A planner reads the mailbox ahead,
// one line at a time, and settles for each message where its header ends and
// which lines go there; the copy then takes the mailbox's bytes up to that
// place, puts the lines in, and goes on. Only offsets and flags are kept, so
// memory stays the same whatever the lines' lengths.
#include "convert/charset_label.h"

#include <cstdint>

#include "convert/format.h"

namespace tavro {
namespace {

constexpr std::string_view CONTENT_TYPE = "content-type";
constexpr std::string_view MIME_VERSION = "mime-version";
constexpr std::string_view MIME_VERSION_LINE = "MIME-Version: 1.0";
constexpr std::string_view CONTENT_TYPE_LINE = "Content-Type: text/plain; charset=";

bool is_blank(unsigned char c) { return c == ' ' || c == '\t'; }
bool is_name_byte(unsigned char c) { return c > 0x20 && c < 0x7F && c != ':'; }
unsigned char lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Follows one name, byte by byte, against a lower-case field name.
struct name_match {
  std::string_view name;
  size_t matched = 0;
  bool failed = false;
  void take(unsigned char c) {
    if (failed || matched == name.size() || lower(c) != name[matched]) {
      failed = true;
    } else {
      ++matched;
    }
  }
  bool whole() const { return !failed && matched == name.size(); }
};

enum class line_kind { empty, field, continuation, from_line, text };

// What the planner learns from one line.
struct line_facts {
  uint64_t start = 0;  // offset of its first byte
  line_kind kind = line_kind::text;
  bool content_type = false;  // a field named Content-Type
  bool mime_version = false;  // a field named MIME-Version
  bool high_byte = false;     // a byte above 0x7F
  bool has_end = false;       // it ends in LF (otherwise the input ends it)
  bool crlf = false;          // it ends in CR LF
};

// Where a message's added lines go, and which they are.
struct message_plan {
  bool label = false;           // the message gets lines added
  uint64_t insert_at = 0;       // the offset they go at
  bool mime_version = false;    // MIME_VERSION_LINE is one of them
  bool end_line_first = false;  // the header ends the input without a line end
  bool empty_line = false;      // the header ends at no empty line
  bool crlf = false;            // the lines end in CR LF, otherwise in LF
};

// Whether a line's first bytes make a field name followed by ':'.
enum class name_phase { name, blanks, settled };

struct planner {
  input_stream& in;
  uint64_t position = 0;   // bytes read from `in`
  line_facts line;         // the line read last
  bool have_line = false;  // `line` holds a line (false at the end of the input)

  // Reads one line, LF included; false when no byte was left.
  bool read_line(line_facts* facts) {
    *facts = line_facts{};
    facts->start = position;
    uint64_t length = 0;  // bytes before the LF
    unsigned char first = 0;
    bool from_prefix = true;
    bool previous_cr = false;
    name_phase phase = name_phase::name;
    size_t name_length = 0;
    bool field = false;
    name_match content_type{CONTENT_TYPE};
    name_match mime_version{MIME_VERSION};
    unsigned char c;
    while (read_byte(in, &c)) {
      ++position;
      if (c == '\n') {
        facts->has_end = true;
        facts->crlf = previous_cr;
        break;
      }
      if (c > 0x7F) facts->high_byte = true;
      if (length == 0) first = c;
      if (length < QUOTE_PREFIX.size() && c != static_cast<unsigned char>(QUOTE_PREFIX[length])) {
        from_prefix = false;
      }
      ++length;
      previous_cr = c == '\r';
      if (phase == name_phase::name && is_name_byte(c)) {
        ++name_length;
        content_type.take(c);
        mime_version.take(c);
      } else if (phase != name_phase::settled && name_length > 0 && is_blank(c)) {
        phase = name_phase::blanks;
      } else if (phase != name_phase::settled) {
        field = name_length > 0 && c == ':';
        phase = name_phase::settled;
      }
    }
    if (facts->has_end && (length == 0 || (length == 1 && first == '\r'))) {
      facts->kind = line_kind::empty;
    } else if (from_prefix && length >= QUOTE_PREFIX.size()) {
      facts->kind = line_kind::from_line;
    } else if (length > 0 && is_blank(first)) {
      facts->kind = line_kind::continuation;
    } else if (field) {
      facts->kind = line_kind::field;
      facts->content_type = content_type.whole();
      facts->mime_version = mime_version.whole();
    }
    return position > facts->start;
  }

  // Plans the message whose "From " line is `line`, reading up to the next
  // one, which is then `line`.
  message_plan plan_message() {
    message_plan plan;
    bool from_crlf = line.crlf;
    bool last_crlf = line.crlf;  // how the last line with an end ended
    bool last_has_end = line.has_end;
    bool in_header = true;
    bool saw_field = false;
    bool content_type = false;
    bool mime_version = false;
    bool high_byte = false;
    while (true) {
      have_line = read_line(&line);
      if (!have_line || line.kind == line_kind::from_line) break;
      high_byte = high_byte || line.high_byte;
      if (in_header) {
        if (line.kind == line_kind::field || (line.kind == line_kind::continuation && saw_field)) {
          saw_field = true;
          content_type = content_type || line.content_type;
          mime_version = mime_version || line.mime_version;
        } else {
          in_header = false;
          plan.insert_at = line.start;
          plan.empty_line = line.kind != line_kind::empty;
          plan.crlf = last_crlf;
        }
      }
      if (line.has_end) last_crlf = line.crlf;
      last_has_end = line.has_end;
    }
    if (in_header) {
      // The header runs to the next "From " line or to the end of the input.
      plan.insert_at = have_line ? line.start : position;
      plan.empty_line = true;
      plan.end_line_first = !last_has_end;
      plan.crlf = last_has_end ? last_crlf : from_crlf;
    }
    plan.label = high_byte && !content_type;
    plan.mime_version = !mime_version;
    return plan;
  }
};

// Copies bytes of `in` to `out` until `*position` reaches `target`; false
// when the input fails or ends before.
bool copy_until(input_stream& in, output_stream& out, uint64_t* position, uint64_t target) {
  while (*position < target) {
    if (!refill(in)) return false;
    size_t n = in.end - in.position;
    if (n > target - *position) n = static_cast<size_t>(target - *position);
    put_bytes(out, in.buffer + in.position, n);
    in.position += n;
    *position += n;
  }
  return true;
}

void put_line(output_stream& out, std::string_view text, bool crlf) {
  if (!text.empty()) put_bytes(out, text.data(), text.size());
  if (crlf) put_byte(out, '\r');
  put_byte(out, '\n');
}

void put_labels(output_stream& out, const message_plan& plan, std::string_view charset) {
  if (plan.end_line_first) put_line(out, {}, plan.crlf);
  if (plan.mime_version) put_line(out, MIME_VERSION_LINE, plan.crlf);
  put_bytes(out, CONTENT_TYPE_LINE.data(), CONTENT_TYPE_LINE.size());
  put_line(out, charset, plan.crlf);
  if (plan.empty_line) put_line(out, {}, plan.crlf);
}

}  // namespace

bool is_charset_name(std::string_view name) {
  constexpr std::string_view SPECIALS = "()<>@,;:\\\"/[]?=";
  if (name.empty() || name.size() > CHARSET_NAME_MAX) return false;
  for (char c : name) {
    if (c <= 0x20 || c >= 0x7F || SPECIALS.find(c) != std::string_view::npos) return false;
  }
  return true;
}

bool may_begin_mailbox(uint64_t offset, const unsigned char* bytes, size_t size) {
  for (uint64_t at = offset; at < QUOTE_PREFIX.size() && at - offset < size; ++at) {
    if (bytes[at - offset] != static_cast<unsigned char>(QUOTE_PREFIX[at])) return false;
  }
  return true;
}

label_result label_charset(input_stream& mailbox, input_stream& ahead, output_stream& out,
                           std::string_view charset) {
  planner plan_ahead{ahead, 0, line_facts{}, false};
  plan_ahead.have_line = plan_ahead.read_line(&plan_ahead.line);
  if (plan_ahead.have_line && plan_ahead.line.kind != line_kind::from_line) {
    return ahead.failed ? label_result::read_failed : label_result::not_a_mailbox;
  }
  uint64_t copied = 0;
  while (plan_ahead.have_line && !out.failed) {
    message_plan plan = plan_ahead.plan_message();
    if (ahead.failed) return label_result::read_failed;
    if (!plan.label) continue;
    if (!copy_until(mailbox, out, &copied, plan.insert_at)) return label_result::read_failed;
    put_labels(out, plan, charset);
  }
  if (ahead.failed) return label_result::read_failed;
  if (out.failed) return label_result::write_failed;
  if (!copy_until(mailbox, out, &copied, UINT64_MAX) && mailbox.failed) {
    return label_result::read_failed;
  }
  return flush(out) ? label_result::done : label_result::write_failed;
}

}  // namespace tavro
