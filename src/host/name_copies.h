// The copies of names into the hosts' fixed buffers, so that each cut
// (at OPENED_NAME_MAX for name_as_opened, CLEANUP_PATH_MAX for
// remove_on_interrupt) is made in one place.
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

// Puts `path` into `out` (CLEANUP_PATH_MAX + 1 bytes), NUL-terminated: empty
// for nullptr or a path longer than CLEANUP_PATH_MAX, which is not removed
// rather than cut into another name.
inline void put_cleanup_path(const char* path, char* out) {
  size_t length = path == nullptr ? 0 : std::strlen(path);
  if (length > CLEANUP_PATH_MAX) length = 0;
  if (length > 0) std::memcpy(out, path, length);
  out[length] = '\0';
}

}  // namespace tavro::host
