// The second pass: the work file copied into the mailbox, with ">" before
// message lines that begin "From " and CR LF at every line end.
#pragma once

#include "convert/stream.h"

namespace tavro {

// Copies work-file bytes into mailbox bytes: every CR is dropped and every
// LF is written as CR LF; a line that begins with SEPARATOR_MARK followed by
// SEPARATOR_TEXT is written without the mark; any other line that begins
// with QUOTE_PREFIX gets QUOTE_MARK in front. All other bytes, 0x1A
// included, are copied unchanged. Stops at the first read or write error;
// flushes `mailbox` at the end unless a read failed.
pass_result copy_to_mailbox(input_stream& work, output_stream& mailbox);

}  // namespace tavro
