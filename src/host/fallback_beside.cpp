// Work beside the caller, for the hosts without threads: it runs at once.
#include "host/host.h"

namespace tavro::host {

bool works_beside() { return false; }

uint64_t start_beside(void (*work)(void*), void* context) {
  work(context);
  return 0;
}

void wait_beside(uint64_t) {}

}  // namespace tavro::host
