// The read and write functions that connect the streams to host files.
#include "driver/file_streams.h"

namespace tavro {
namespace {

bool write_host_file(void* context, const unsigned char* bytes, size_t size) {
  file_writer* writer = static_cast<file_writer*>(context);
  // A failed write returns before the count, so `written` covers only writes reported whole.
  if (!host::write_file(*writer->file, bytes, size)) return false;
  writer->written += size;
  // With 1000 bytes reserved, the write that brings the total to 1001 asks for 1250; a `reserved`
  // of 0 keeps this off.
  if (writer->reserved > 0 && writer->written > writer->reserved) {
    reserve_space(writer, writer->reserved + writer->reserved / 4);
  }
  return true;
}

void make_pending_write(void* context) {
  file_writer* writer = static_cast<file_writer*>(context);
  writer->writes_made = write_host_file(writer, writer->pending, writer->pending_size);
}

// Hands the write over, once the one before it is made: the stream goes on
// in its other buffer meanwhile.
bool write_host_file_beside(void* context, const unsigned char* bytes, size_t size) {
  file_writer* writer = static_cast<file_writer*>(context);
  host::wait_beside(writer->pending_ticket);
  if (!writer->writes_made) return false;
  writer->pending = bytes;
  writer->pending_size = size;
  writer->pending_ticket = host::start_beside(make_pending_write, writer);
  return true;
}

int64_t read_host_file_in_place(void* context, unsigned char* buffer, size_t capacity,
                                const unsigned char** bytes) {
  file_reader* reader = static_cast<file_reader*>(context);
  if (reader->limit > 0) {
    uint64_t left = reader->limit - reader->bytes_read;
    if (left == 0) {
      // The end. Bytes read into the buffer are what the file held; after
      // a read in place, one more read all the same, whose bytes are not
      // taken: a host tells only then that the file was cut under what
      // was mapped.
      if (!reader->read_in_place) return 0;
      unsigned char byte;
      const unsigned char* ignored;
      return host::read_in_place(reader->file, &byte, 1, &ignored) < 0 ? -1 : 0;
    }
    if (left < capacity) capacity = static_cast<size_t>(left);
  }
  int64_t n = host::read_in_place(reader->file, buffer, capacity, bytes);
  if (n > 0) reader->bytes_read += static_cast<uint64_t>(n);
  reader->read_in_place = n > 0 && *bytes != buffer;
  return n;
}

}  // namespace

void reserve_space(file_writer* writer, uint64_t expected) {
  writer->reserved = expected;
  host::reserve_space(*writer->file, expected);
}

input_stream file_input(file_reader* reader, unsigned char* buffer, size_t capacity) {
  input_stream in{nullptr, reader, buffer, capacity};
  // Set by name, with the first member left null, so reads can come from a mapped window instead
  // of `buffer`.
  in.read_in_place = read_host_file_in_place;
  return in;
}

output_stream file_output(file_writer* writer, const host::stream_buffers& buffers,
                          uint64_t expected) {
  output_stream out{write_host_file, writer, buffers.output, buffers.output_size};
  out.write_unit = buffers.write_unit;
  if (host::HOST_HAS_THREADS && buffers.output_spare != nullptr && expected > buffers.output_size) {
    out.write = write_host_file_beside;
    out.spare = buffers.output_spare;
  }
  return out;
}

bool finish_writes(file_writer* writer) {
  if (!host::HOST_HAS_THREADS) return true;
  host::wait_beside(writer->pending_ticket);
  writer->pending_ticket = 0;
  return writer->writes_made;
}

}  // namespace tavro
