// Loaded into the program under test with LD_PRELOAD: right after the
// program links an open file by its descriptor, another program puts a
// file of its own under the new name, as a rename of the file
// $TAVRO_REPLACE_WITH over it (once: that file is gone after).
#include <dlfcn.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstdlib>

namespace {

using linkat_function = int (*)(int, const char*, int, const char*, int);

}  // namespace

extern "C" int linkat(int from_dir, const char* from, int to_dir, const char* to, int flags) {
  auto real = reinterpret_cast<linkat_function>(dlsym(RTLD_NEXT, "linkat"));
  int result = real(from_dir, from, to_dir, to, flags);
  const char* other = std::getenv("TAVRO_REPLACE_WITH");
  if (result == 0 && (flags & AT_EMPTY_PATH) != 0 && other != nullptr) {
    (void)renameat(AT_FDCWD, other, to_dir, to);
  }
  return result;
}
