// tavro-charset: standard input is read by two streams at their own offsets,
// one ahead of the other, as the labelling pass wants (from a temporary copy
// when it is a pipe); the output goes to standard output and the messages to
// standard error.
#include "driver/charset_program.h"

#include <cstdint>
#include <string_view>

#include "convert/charset_label.h"
#include "convert/stream.h"
#include "driver/messages.h"
#include "host/charset_host.h"
#include "host/host.h"

namespace tavro {
namespace {

constexpr size_t BUFFER_SIZE = 1 << 16;
unsigned char g_mailbox_buffer[BUFFER_SIZE];
unsigned char g_ahead_buffer[BUFFER_SIZE];
unsigned char g_output_buffer[BUFFER_SIZE];

// A reader of the shared input at its own offset, up to the input's length
// when the reading began (0: as far as it goes). What is added to the file
// after that is not read: output appended to the input through a name the
// host cannot match up would otherwise be read back for ever. An input that
// ends before that length was cut while it was read (by another program):
// a read error, so that a copy that lacks its rest is never called done.
struct input_reader {
  host::file file;
  uint64_t offset;
  uint64_t end;
};

int64_t read_input(void* context, unsigned char* buffer, size_t capacity) {
  input_reader* reader = static_cast<input_reader*>(context);
  if (reader->end != 0) {
    if (reader->offset >= reader->end) return 0;
    if (capacity > reader->end - reader->offset) {
      capacity = static_cast<size_t>(reader->end - reader->offset);
    }
  }
  int64_t n = host::read_file_at(reader->file, reader->offset, buffer, capacity);
  if (n > 0) reader->offset += static_cast<uint64_t>(n);
  if (n == 0 && reader->end != 0 && reader->offset < reader->end) return -1;
  return n;
}

bool write_output(void* context, const unsigned char* bytes, size_t size) {
  return host::write_file(*static_cast<host::file*>(context), bytes, size);
}

int fail(message_id id, std::string_view argument = {}) {
  show(id, argument);
  return 1;
}

// Copies standard input, a pipe or a device that can be read only once, into
// a new temporary file `*copy`, through `buffer`. An input whose first bytes
// are no mailbox's is refused before the file is made: it may be endless
// (/dev/zero), or larger than the directory of temporary files. Shows the
// message and returns false on an error.
bool copy_standard_input(host::file* copy, unsigned char* buffer, size_t size) {
  host::file input = host::standard_input();
  uint64_t copied = 0;
  bool created = false;
  while (true) {
    int64_t n = host::read_file(input, buffer, size);
    if (n < 0) {
      show(message_id::cannot_read_input);
      return false;
    }
    if (!may_begin_mailbox(copied, buffer, static_cast<size_t>(n))) {
      show(message_id::not_a_mailbox);
      return false;
    }
    if (!created && !host::create_temporary_file(copy)) {
      show(message_id::cannot_write_temporary);
      return false;
    }
    created = true;
    if (n == 0) return true;
    if (!host::write_file(*copy, buffer, static_cast<size_t>(n))) {
      show(message_id::cannot_write_temporary);
      return false;
    }
    copied += static_cast<uint64_t>(n);
  }
}

}  // namespace

int run_charset_program(int argc, char** argv) {
  host::start();
  host::show_messages_on_error_output();
  if (argc == 2 && (std::string_view(argv[1]) == "-h" || std::string_view(argv[1]) == "--help")) {
    show(message_id::charset_usage);
    return 0;
  }
  if (argc > 2 || (argc == 2 && argv[1][0] == '-')) return fail(message_id::charset_usage);
  std::string_view charset = argc == 2 ? std::string_view(argv[1]) : DEFAULT_CHARSET;
  if (!is_charset_name(charset)) return fail(message_id::bad_charset, charset);

  // A stream closed at start may have the null device in its place, which
  // would read as an empty mailbox and take the copy without a word.
  if (host::closed_at_start(host::standard_stream::input)) {
    return fail(message_id::cannot_read_input);
  }
  if (host::closed_at_start(host::standard_stream::output)) {
    return fail(message_id::cannot_write_output);
  }
  host::file input;
  uint64_t start = 0;
  host::file output = host::standard_output();
  if (host::standard_input_file(&input, &start)) {
    // Output onto the very file it reads would put a copy into the mailbox
    // itself.
    if (host::is_same_file(input, output)) return fail(message_id::input_is_output);
  } else if (!copy_standard_input(&input, g_output_buffer, BUFFER_SIZE)) {
    return 1;
  }
  const uint64_t end = host::file_size(input);
  input_reader mailbox_reader{input, start, end};
  input_reader ahead_reader{input, start, end};
  input_stream mailbox{read_input, &mailbox_reader, g_mailbox_buffer, BUFFER_SIZE};
  input_stream ahead{read_input, &ahead_reader, g_ahead_buffer, BUFFER_SIZE};
  output_stream out{write_output, &output, g_output_buffer, BUFFER_SIZE};

  switch (label_charset(mailbox, ahead, out, charset)) {
    case label_result::done:
      break;
    case label_result::not_a_mailbox:
      return fail(message_id::not_a_mailbox);
    case label_result::read_failed:
      return fail(message_id::cannot_read_input);
    case label_result::write_failed:
      return fail(message_id::cannot_write_output);
  }
  // A write the system held back may fail only now.
  if (!host::close_file(output)) return fail(message_id::cannot_write_output);
  return 0;
}

}  // namespace tavro
