// Writing the mailbox. Only the first bytes of each line need looking at, so
// the rest of a line is found with memchr and copied as a block.
#include "convert/writer.h"

#include <cstring>

#include "convert/format.h"
#include "driver/messages.h"

namespace tavro {
namespace {

constexpr size_t HEAD_SIZE = 1 + SEPARATOR_TEXT.size();  // the mark and the separator text
// Lines are looked at only in their first piece, and the head always lies in
// it, so the writer can look at the head and copy the rest of the line whole.
static_assert(HEAD_SIZE < LINE_BUFFER_SIZE);

// Writes the first bytes of a line (CRs already dropped), deciding from them
// whether the line is a separator, needs quoting, or is plain text.
void put_line_head(output_stream& mailbox, const unsigned char* head, size_t size) {
  if (size == HEAD_SIZE && head[0] == SEPARATOR_MARK &&
      std::memcmp(head + 1, SEPARATOR_TEXT.data(), SEPARATOR_TEXT.size()) == 0) {
    put_bytes(mailbox, head + 1, SEPARATOR_TEXT.size());
    return;
  }
  if (size >= QUOTE_PREFIX.size() &&
      std::memcmp(head, QUOTE_PREFIX.data(), QUOTE_PREFIX.size()) == 0) {
    put_byte(mailbox, QUOTE_MARK);
  }
  put_bytes(mailbox, head, size);
}

// Writes [p, end) without its CR bytes.
void put_without_cr(output_stream& mailbox, const unsigned char* p, const unsigned char* end) {
  while (p < end) {
    const void* cr = std::memchr(p, '\r', static_cast<size_t>(end - p));
    const unsigned char* stop = cr ? static_cast<const unsigned char*>(cr) : end;
    put_bytes(mailbox, p, static_cast<size_t>(stop - p));
    p = stop + (cr ? 1 : 0);
  }
}

// Whether a line starting with `byte` may need its head looked at: only
// "From ", the separator mark, or a CR that may hide either.
bool may_need_head(unsigned char byte) {
  return byte == QUOTE_PREFIX[0] || byte == SEPARATOR_MARK || byte == '\r' || byte == '\n';
}

}  // namespace

pass_result copy_to_mailbox(input_stream& work, output_stream& mailbox) {
  bool at_line_start = true;
  unsigned char head[HEAD_SIZE];
  size_t head_size = 0;
  while (!mailbox.failed && refill(work)) {
    const unsigned char* p = work.buffer + work.position;
    const unsigned char* end = work.buffer + work.end;
    if (at_line_start) {
      if (head_size > 0 || may_need_head(*p)) {
        bool line_ended = false;
        while (p < end && head_size < HEAD_SIZE) {
          unsigned char byte = *p++;
          if (byte == '\r') continue;
          if (byte == '\n') {
            line_ended = true;
            break;
          }
          head[head_size++] = byte;
        }
        work.position = static_cast<size_t>(p - work.buffer);
        if (line_ended || head_size == HEAD_SIZE) {
          put_line_head(mailbox, head, head_size);
          head_size = 0;
          if (line_ended) {
            put_bytes(mailbox, LINE_END.data(), LINE_END.size());
          } else {
            at_line_start = false;
          }
        }
        continue;
      }
      at_line_start = false;
    }
    const void* found = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (found == nullptr) {
      put_without_cr(mailbox, p, end);
      work.position = work.end;
      continue;
    }
    const unsigned char* lf = static_cast<const unsigned char*>(found);
    if (lf > p && lf[-1] == '\r' && std::memchr(p, '\r', static_cast<size_t>(lf - p)) == lf - 1) {
      put_bytes(mailbox, p, static_cast<size_t>(lf + 1 - p));  // already ends in CR LF
    } else {
      put_without_cr(mailbox, p, lf);
      put_bytes(mailbox, LINE_END.data(), LINE_END.size());
    }
    work.position = static_cast<size_t>(lf + 1 - work.buffer);
    at_line_start = true;
  }
  if (at_line_start && head_size > 0) put_line_head(mailbox, head, head_size);
  if (work.failed) return pass_result::read_failed;
  return flush(mailbox) ? pass_result::done : pass_result::write_failed;
}

void write_mailbox(const char* work_name, const char* mailbox_name, job_buffers& buffers) {
  host::file work_file;
  if (!host::open_for_reading(work_name, &work_file)) {
    show(message_id::cannot_open, work_name);
    return;
  }
  host::file mailbox_file;
  if (!host::open_for_writing(mailbox_name, &mailbox_file)) {
    show(message_id::cannot_open, mailbox_name);
    host::close_file(work_file);
    return;
  }
  show(message_id::writing, mailbox_name);
  input_stream work = file_input(&work_file, buffers.input, BLOCK_SIZE);
  output_stream mailbox = file_output(&mailbox_file, buffers.output, BLOCK_SIZE);
  pass_result result = copy_to_mailbox(work, mailbox);
  bool mailbox_closed = host::close_file(mailbox_file);
  host::close_file(work_file);
  if (result == pass_result::read_failed) {
    show(message_id::cannot_read, work_name);
  } else if (result == pass_result::write_failed || !mailbox_closed) {
    show(message_id::cannot_write, mailbox_name);
  } else {
    host::remove_file(work_name);
  }
}

}  // namespace tavro
