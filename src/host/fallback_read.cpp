// read_in_place for the hosts that cannot map a file into memory: every
// read goes into the buffer.
#include "host/host.h"

namespace tavro::host {

int64_t read_in_place(file f, unsigned char* buffer, size_t capacity, const unsigned char** bytes) {
  *bytes = buffer;
  return read_file(f, buffer, capacity);
}

}  // namespace tavro::host
