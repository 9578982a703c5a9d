// name_as_opened for the hosts that open a name as it is written (POSIX
// systems, the page): the name itself.
#include "host/host.h"
#include "host/name_copies.h"

namespace tavro::host {

void name_as_opened(const char* name, char* out) { put_opened_name(name, out); }

}  // namespace tavro::host
