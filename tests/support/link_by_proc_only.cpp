// Loaded into the program under test with LD_PRELOAD: the system refuses to
// link an open file by its descriptor alone, as older kernels do for a
// process without the capability to read any directory, and every link the
// program makes is noted, one line each, in the file $TAVRO_LINK_LOG:
// "descriptor" for a link asked for by descriptor (refused), "path" for
// one by a path.
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using linkat_function = int (*)(int, const char*, int, const char*, int);

void note(const char* what) {
  const char* log = std::getenv("TAVRO_LINK_LOG");
  if (log == nullptr) return;
  if (FILE* f = std::fopen(log, "a")) {
    std::fprintf(f, "%s\n", what);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  if ((flags & AT_EMPTY_PATH) != 0) {
    note("descriptor");
    errno = ENOENT;
    return -1;
  }
  note("path");
  auto real = reinterpret_cast<linkat_function>(dlsym(RTLD_NEXT, "linkat"));
  return real(from_dir, from, to_dir, to, flags);
}
