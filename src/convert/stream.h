// Buffered byte streams over caller-owned fixed buffers. Where the bytes come
// from or go to is a pair of functions, so that the passes run unchanged on
// host files and, in tests, on memory.
#pragma once

#include <cstddef>
#include <cstdint>

namespace tavro {

// Reads up to `capacity` bytes into `buffer`: the count, 0 at the end, -1 on
// an error.
using read_function = int64_t (*)(void* context, unsigned char* buffer, size_t capacity);
// Reads up to `capacity` bytes as a read_function does, into `buffer` or
// where they already lie, and points `*bytes` at them; they stay readable
// until the next call.
using read_in_place_function = int64_t (*)(void* context, unsigned char* buffer, size_t capacity,
                                           const unsigned char** bytes);
// Writes all `size` bytes; false on an error.
using write_function = bool (*)(void* context, const unsigned char* bytes, size_t size);

struct input_stream {
  read_function read;  // unused, and may be null, where `read_in_place` is set
  void* context;
  unsigned char* storage;  // what `read` fills; must stay live while the stream is in use
  size_t capacity;
  // Where set, reads go through it instead of `read`, and may leave the
  // bytes where they lie.
  read_in_place_function read_in_place = nullptr;
  const unsigned char* buffer = storage;  // the bytes read: `storage` or where they lie
  size_t position = 0;
  size_t end = 0;
  bool at_end = false;
  bool failed = false;  // a read error happened; the stream then stays at its end
};

struct output_stream {
  write_function write;
  void* context;
  unsigned char* buffer;  // must stay live while the stream is in use
  size_t capacity;
  size_t used = 0;
  // Every write but the last covers whole units of this many bytes of the
  // output, from one multiple of it to another. A power of two; `capacity`
  // must be at least one unit.
  size_t write_unit = 1;
  uint64_t handed_over = 0;  // bytes passed to `write` so far
  bool failed = false;       // a write error happened; later output is dropped
  // Where set, a second buffer of `capacity` bytes: after each write the
  // stream goes on in the other one, so that `write` may go on using the
  // bytes it was handed until its next call.
  unsigned char* spare = nullptr;
};

// Makes at least one unread byte available. False at the end of the input or
// after a read error (then `failed` is set).
bool refill(input_stream& in);

// Reads one byte into `*byte`; false at the end or on an error.
inline bool read_byte(input_stream& in, unsigned char* byte) {
  if (in.position == in.end && !refill(in)) return false;
  *byte = in.buffer[in.position++];
  return true;
}

// Writes out all that is buffered, as the output's last write. False if
// this or an earlier write failed.
bool flush(output_stream& out);

// Writes out what is buffered up to the last whole write unit of the output
// and keeps the rest at the start of the buffer. False as flush.
bool make_room(output_stream& out);

void put_bytes(output_stream& out, const void* bytes, size_t size);

// How many bytes have been put into the stream so far.
inline uint64_t bytes_out(const output_stream& out) { return out.handed_over + out.used; }

inline void put_byte(output_stream& out, unsigned char byte) {
  if (out.used == out.capacity) make_room(out);
  out.buffer[out.used++] = byte;
}

// How a pass over the streams ended.
enum class pass_result { done, read_failed, write_failed };

}  // namespace tavro
