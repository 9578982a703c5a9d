// Buffered streams over host files, for the passes of a folder job.
#pragma once

#include <cstdint>

#include "convert/stream.h"
#include "host/host.h"

namespace tavro {

// A host file read through a stream, with a count of the bytes it gave.
struct file_reader {
  host::file file;
  uint64_t bytes_read = 0;
};

// `*reader` and `*f` must stay live while the stream is in use.
input_stream file_input(file_reader* reader, unsigned char* buffer, size_t capacity);
output_stream file_output(host::file* f, unsigned char* buffer, size_t capacity);

}  // namespace tavro
