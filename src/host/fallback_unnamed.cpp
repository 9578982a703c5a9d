// Files without a name, for the hosts that have none: every file is
// created with its name.
#include "host/host.h"

namespace tavro::host {

bool create_unnamed_file(permissions, file*) { return false; }

bool name_unnamed_file(file, const char*) { return false; }

}  // namespace tavro::host
