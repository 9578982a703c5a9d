// The second pass: the work file copied into the mailbox, with ">" before
// message lines that begin "From ", CR LF at every line end and an empty
// line at the end of every message.
#pragma once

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
// read failed.
pass_result copy_to_mailbox(input_stream& work, output_stream& mailbox);

}  // namespace tavro
