// The second pass: the work file copied into the mailbox, with ">" before
// message lines that begin "From " and CR LF at every line end.
#pragma once

#include <string_view>

#include "convert/decoder.h"
#include "convert/stream.h"

namespace tavro {

// Copies work-file bytes into mailbox bytes: every CR is dropped and every
// LF is written as CR LF; a line that begins with SEPARATOR_MARK followed by
// SEPARATOR_TEXT is written without the mark; any other line that begins
// with QUOTE_PREFIX gets QUOTE_MARK in front. All other bytes, 0x1A
// included, are copied unchanged. Stops at the first read or write error;
// flushes `mailbox` at the end unless a read failed.
pass_result copy_to_mailbox(input_stream& work, output_stream& mailbox);

// The writing stage of a folder job: opens the work file and creates the
// mailbox, copies, shows its own messages, and deletes the work file only
// when the whole copy reached the mailbox. On any failure the work file is
// kept.
void write_mailbox(const char* work_name, const char* mailbox_name,
                   const host::stream_buffers& buffers);

}  // namespace tavro
