// Refilling and flushing the buffered streams.
#include "convert/stream.h"

#include <cstring>
#include <utility>

namespace tavro {
namespace {

// After a write of the first `whole` bytes, keeps the `out.used` bytes
// beyond them at the start of a buffer: the other one, where the stream
// has two, which leaves the written bytes alone.
void keep_rest(output_stream& out, size_t whole) {
  if (out.spare == nullptr) {
    std::memmove(out.buffer, out.buffer + whole, out.used);
    return;
  }
  std::memcpy(out.spare, out.buffer + whole, out.used);
  std::swap(out.buffer, out.spare);
}

}  // namespace

bool refill(input_stream& in) {
  if (in.position < in.end) return true;
  in.position = 0;
  in.end = 0;
  if (in.at_end) return false;
  int64_t n;
  if (in.read_in_place != nullptr) {
    n = in.read_in_place(in.context, in.storage, in.capacity, &in.buffer);
  } else {
    n = in.read(in.context, in.storage, in.capacity);
    in.buffer = in.storage;
  }
  if (n <= 0) {
    in.at_end = true;
    in.failed = n < 0;
    return false;
  }
  in.end = static_cast<size_t>(n);
  return true;
}

bool flush(output_stream& out) {
  if (out.used > 0 && !out.failed) out.failed = !out.write(out.context, out.buffer, out.used);
  out.handed_over += out.used;
  size_t whole = out.used;
  out.used = 0;
  if (whole > 0) keep_rest(out, whole);
  return !out.failed;
}

bool make_room(output_stream& out) {
  uint64_t end = out.handed_over + out.used;
  uint64_t whole_end = end & ~static_cast<uint64_t>(out.write_unit - 1);
  // Not a whole unit buffered, as with a buffer without room past a unit:
  // all of it goes, and the next call writes up to a unit's end again.
  if (whole_end <= out.handed_over) return flush(out);
  size_t whole = static_cast<size_t>(whole_end - out.handed_over);
  if (!out.failed) out.failed = !out.write(out.context, out.buffer, whole);
  out.handed_over += whole;
  out.used -= whole;
  keep_rest(out, whole);
  return !out.failed;
}

void put_bytes(output_stream& out, const void* bytes, size_t size) {
  const unsigned char* p = static_cast<const unsigned char*>(bytes);
  // Fill the buffer to the brim before writing it out.
  while (size > out.capacity - out.used) {
    size_t room = out.capacity - out.used;
    std::memcpy(out.buffer + out.used, p, room);
    out.used = out.capacity;
    make_room(out);
    p += room;
    size -= room;
  }
  std::memcpy(out.buffer + out.used, p, size);
  out.used += size;
}

}  // namespace tavro
