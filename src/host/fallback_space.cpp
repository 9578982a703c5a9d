// The room on the disk, for the hosts that set none aside for a new file
// (its file system finds room for sequential writes well enough, or the
// host has no call for it): nothing is set aside, so nothing is looked at.
#include "host/host.h"

namespace tavro::host {

uint64_t space_on_disk(file) { return UINT64_MAX; }

void reserve_space(file, uint64_t) {}

}  // namespace tavro::host
