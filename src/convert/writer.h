// The second pass: work-file text copied into the mailbox, with ">" before
// message lines that begin "From ", CR LF at every line end and an empty
// line at the end of every message. It reads the text from a stream, or
// takes it a block at a time as another pass makes it.
#pragma once

#include "convert/format.h"
#include "convert/stream.h"

namespace tavro {

// Copies work-file bytes into mailbox bytes: every CR is dropped and every
// LF is written as CR LF; a line that begins with SEPARATOR_MARK followed by
// SEPARATOR_TEXT is written without the mark; any other line that begins
// with QUOTE_PREFIX gets QUOTE_MARK in front. All other bytes, 0x1A
// included, are copied unchanged. Every message ends with an empty line: the
// writer adds CR LF before each separator line but one that is the first
// thing in the mailbox, and, where the work file held a separator, CR LF at
// the end (after a CR LF that ends the last line, where it had none). Stops
// at the first read or write error; flushes `mailbox` at the end unless a
// read failed. (The program takes its text a block at a time, below; this
// whole-stream form is the one the tests and the fuzzer drive.)
pass_result copy_to_mailbox(input_stream& work, output_stream& mailbox);

// A line's head: at most the mark and the separator text.
constexpr size_t HEAD_SIZE = MARKED_HEAD_SIZE;

// Where the writer stands in the current line.
enum class line_place {
  line_start,  // nothing of the line seen yet but CRs
  head,        // gathering the head of a line that begins with the mark or "F"
  text,        // past the head: bytes go out as they are, CR and LF aside
};

// The head of a line, gathered without its CRs, until it has `wanted` bytes
// (enough to settle whether the line is a separator or needs quoting) or the
// line ends.
struct line_head {
  unsigned char bytes[HEAD_SIZE];
  size_t size = 0;
  size_t wanted = 0;
};

struct copy_state {
  line_place place = line_place::line_start;
  line_head head;
  uint64_t separators = 0;
};

// The same copy over text handed to it a block at a time, in order, as
// copy_to_mailbox would read it: what a block leaves open (a line head cut
// at its end) is taken up by the next. `*mailbox` must stay live while the
// copy is in use.
struct mailbox_copy {
  output_stream* mailbox;
  copy_state state;
};

// Copies the next `size` bytes of text into the mailbox of the
// mailbox_copy `copy`; a write_function, so that a pass's output stream
// can hand its blocks on. False once a write to the mailbox has failed
// (later blocks are then dropped).
bool copy_block(void* copy, const unsigned char* bytes, size_t size);

// Ends the copy after its last block (the last message's empty line) and
// flushes the mailbox.
pass_result finish_copy(mailbox_copy& copy);

}  // namespace tavro
