// The step every host's name_as_opened ends with, so that the cut at
// OPENED_NAME_MAX is made in one place.
#pragma once

#include <cstring>

#include "host/host.h"

namespace tavro::host {

// Puts `name`, cut at OPENED_NAME_MAX bytes, into `out` (OPENED_NAME_MAX + 1
// bytes), NUL-terminated.
inline void put_opened_name(const char* name, char* out) {
  size_t length = std::strlen(name);
  if (length > OPENED_NAME_MAX) length = OPENED_NAME_MAX;
  std::memcpy(out, name, length);
  out[length] = '\0';
}

}  // namespace tavro::host
