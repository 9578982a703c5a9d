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
  uint64_t limit = 0;  // 0: none
};

// A host file written through a stream. Space is set aside for what it is
// expected to hold, and a quarter more each time the writes go past what
// was set aside, as a job's output may come out longer than expected.
struct file_writer {
  host::file* file;
  uint64_t written = 0;
  uint64_t reserved = 0;  // 0: no space is set aside
};

// Sets space aside for the `expected` bytes about to be written.
void reserve_space(file_writer* writer, uint64_t expected);

// `*reader` and `*writer` must stay live while the stream is in use.
input_stream file_input(file_reader* reader, unsigned char* buffer, size_t capacity);
// The output goes through `buffers.output`, in writes of whole units.
output_stream file_output(file_writer* writer, const host::stream_buffers& buffers);

}  // namespace tavro
