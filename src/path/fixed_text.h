// A byte string with a fixed capacity, kept NUL-terminated so that it can be
// handed to the host as a file name. Appends that do not fit are cut.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

namespace tavro {

template <size_t CAPACITY>
struct fixed_text {
  char bytes[CAPACITY + 1] = {};
  size_t size = 0;

  std::string_view view() const { return std::string_view(bytes, size); }
  const char* c_str() const { return bytes; }

  // Appends as much of `text` as still fits.
  void append(std::string_view text) {
    size_t room = CAPACITY - size;
    size_t n = text.size() < room ? text.size() : room;
    if (n > 0) std::memcpy(bytes + size, text.data(), n);  // an empty view may hold no pointer
    size += n;
    bytes[size] = '\0';
  }
  void append(char byte) { append(std::string_view(&byte, 1)); }

  void assign(std::string_view text) {
    size = 0;
    bytes[0] = '\0';
    append(text);
  }
};

}  // namespace tavro
