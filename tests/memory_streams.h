// Streams over memory for the pass tests: input from a byte string, handed
// out in chunks of a chosen size, and output collected into a string, with
// an error that can be made to strike after a chosen number of bytes.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "convert/stream.h"

namespace tavro::testing {

struct memory_source {
  std::string bytes;
  size_t offset = 0;
  size_t chunk = 1 << 20;              // at most this many bytes per read
  size_t fail_at = std::string::npos;  // a read that reaches this offset fails
  std::vector<unsigned char> buffer;
  input_stream stream{};

  // With `in_place`, each read hands its bytes where they lie, as a mapped
  // window of a file: in an allocation of exactly their size, freed at the
  // next read, so that a sanitizer build catches a pass that reads past
  // them or keeps a pointer into them.
  std::unique_ptr<unsigned char[]> window;

  explicit memory_source(std::string data, size_t buffer_size = 64, size_t chunk_size = 1 << 20,
                         bool in_place = false)
      : bytes(std::move(data)), chunk(chunk_size), buffer(buffer_size) {
    stream = input_stream{read, this, buffer.data(), buffer.size()};
    if (in_place) stream.read_in_place = read_in_place;
  }

  static int64_t read_in_place(void* context, unsigned char* out, size_t capacity,
                               const unsigned char** where) {
    auto* self = static_cast<memory_source*>(context);
    self->window.reset();
    size_t n = std::min({capacity, self->chunk, self->bytes.size() - self->offset});
    if (n == 0) return read(context, out, capacity);
    self->window = std::make_unique<unsigned char[]>(n);
    int64_t got = read(context, self->window.get(), n);
    *where = self->window.get();
    return got;
  }

  static int64_t read(void* context, unsigned char* out, size_t capacity) {
    auto* self = static_cast<memory_source*>(context);
    size_t n = std::min({capacity, self->chunk, self->bytes.size() - self->offset});
    if (self->fail_at != std::string::npos && self->offset + n >= self->fail_at &&
        self->offset <= self->fail_at) {
      return -1;
    }
    std::copy_n(self->bytes.data() + self->offset, n, out);
    self->offset += n;
    return static_cast<int64_t>(n);
  }
};

struct memory_sink {
  std::string bytes;
  size_t room = std::string::npos;  // writes past this many bytes fail
  std::vector<unsigned char> buffer;
  output_stream stream;
  bool off_unit = false;  // a write began at no multiple of the stream's write unit
  // With a second buffer (use_spare), the bytes of each write must still
  // be where they were handed over when the next write comes, as a write
  // made beside the pass reads them meanwhile: `disturbed` tells they were
  // not.
  std::vector<unsigned char> spare;
  const unsigned char* held_at = nullptr;
  std::string held;
  bool disturbed = false;

  explicit memory_sink(size_t buffer_size = 64, size_t write_unit = 1) : buffer(buffer_size) {
    stream = output_stream{write, this, buffer.data(), buffer.size()};
    stream.write_unit = write_unit;
  }

  void use_spare() {
    spare.resize(buffer.size());
    stream.spare = spare.data();
  }

  static bool write(void* context, const unsigned char* data, size_t size) {
    auto* self = static_cast<memory_sink*>(context);
    if (self->held_at != nullptr &&
        self->held.compare(0, self->held.size(), reinterpret_cast<const char*>(self->held_at),
                           self->held.size()) != 0) {
      self->disturbed = true;
    }
    if (!self->spare.empty()) {
      self->held_at = data;
      self->held.assign(reinterpret_cast<const char*>(data), size);
    }
    if (self->bytes.size() % self->stream.write_unit != 0) self->off_unit = true;
    if (self->room != std::string::npos && self->bytes.size() + size > self->room) return false;
    self->bytes.append(reinterpret_cast<const char*>(data), size);
    return true;
  }
};

// A small seeded generator: the same numbers on every host and every run.
struct seeded_random {
  uint64_t state;
  size_t next() {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<size_t>(state >> 33);
  }
};

// Printable form of a byte string for failure messages.
inline std::string visible(const std::string& bytes) {
  static const char HEX[] = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    if (c >= 0x20 && c < 0x7F && c != '\\') {
      out += static_cast<char>(c);
    } else {
      out += "\\x";
      out += HEX[c >> 4];
      out += HEX[c & 15];
    }
  }
  return out;
}

}  // namespace tavro::testing
