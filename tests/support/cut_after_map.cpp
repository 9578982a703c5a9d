// Loaded into the program under test with LD_PRELOAD: right after the
// first window of a file whose name ends in $TAVRO_CUT_SUFFIX is mapped for
// reading, the file is cut a page into that window, as another program
// truncating it at that moment would.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using mmap_function = void* (*)(void*, size_t, int, int, int, off_t);

bool names_cut_file(const char* entry) {
  const char* suffix = std::getenv("TAVRO_CUT_SUFFIX");
  char target[4096];
  ssize_t n = readlink(entry, target, sizeof target - 1);
  if (suffix == nullptr || n < 0) return false;
  target[n] = '\0';
  size_t size = std::strlen(suffix);
  return static_cast<size_t>(n) >= size && std::strcmp(target + n - size, suffix) == 0;
}

void* map_and_cut(const char* symbol, void* address, size_t length, int protection, int flags,
                  int fd, off_t offset) {
  static bool cut = false;
  auto real = reinterpret_cast<mmap_function>(dlsym(RTLD_NEXT, symbol));
  void* start = real(address, length, protection, flags, fd, offset);
  if (start == MAP_FAILED || fd < 0 || cut) return start;
  char entry[64];
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  if (!names_cut_file(entry)) return start;
  cut = true;
  int writable = open(entry, O_WRONLY);
  if (writable >= 0) {
    if (ftruncate(writable, offset + 4096) != 0) std::perror("cut_after_map");
    close(writable);
  }
  return start;
}

}  // namespace

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd,
                      off_t offset) {
  return map_and_cut("mmap", address, length, protection, flags, fd, offset);
}

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                        off_t offset) {
  return map_and_cut("mmap64", address, length, protection, flags, fd, offset);
}
