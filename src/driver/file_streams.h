// Buffered streams over host files, for the passes of a folder job.
#pragma once

#include <cstdint>

#include "convert/stream.h"
#include "host/host.h"

namespace tavro {

// A host file read through a stream, with a count of the bytes it gave.
// Where `limit` is set, the stream ends after that many bytes, whatever
// the file holds beyond them.
struct file_reader {
  host::file file;
  uint64_t bytes_read = 0;
  uint64_t limit = 0;          // 0: none
  bool read_in_place = false;  // the last read left its bytes where they lie
};

// A host file written through a stream. Space is set aside for what it is
// expected to hold, and a quarter more each time the writes go past what
// was set aside, as a job's output may come out longer than expected.
//
// Where the host works beside the caller, a stream of more than one
// buffer's worth makes its writes there: each while the stream fills its
// other buffer. finish_writes waits for the last.
struct file_writer {
  host::file* file;
  uint64_t written = 0;
  uint64_t reserved = 0;  // 0: no space is set aside
  // Writes made beside the caller: the one handed over last, its ticket,
  // and whether every one before it went through.
  const unsigned char* pending = nullptr;
  size_t pending_size = 0;
  uint64_t pending_ticket = 0;
  bool writes_made = true;
};

// Sets space aside for the `expected` bytes about to be written.
void reserve_space(file_writer* writer, uint64_t expected);

// `*reader` and `*writer` must stay live while the stream is in use.
input_stream file_input(file_reader* reader, unsigned char* buffer, size_t capacity);
// The output goes through `buffers.output`, in writes of whole units; with
// `expected` (the bytes it is expected to take) past one buffer's worth,
// and where the host has a second output buffer, the writes are made
// beside the caller.
output_stream file_output(file_writer* writer, const host::stream_buffers& buffers,
                          uint64_t expected = 0);

// Waits for the writes of `writer` made beside the caller, if any; false
// when one of them failed. Comes after the output's last write (its flush),
// or when it is given up, before anything else is done with the file.
bool finish_writes(file_writer* writer);

}  // namespace tavro
