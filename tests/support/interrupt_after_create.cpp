// Loaded into the program under test with LD_PRELOAD: right after a work
// file (a name ending in ".$$$") is created, the program is asked to end,
// as a Ctrl-C or a shutdown could do at that very moment.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cstdarg>
#include <cstring>

namespace {

using open_function = int (*)(const char*, int, ...);

bool is_work_file(const char* path) {
  size_t n = std::strlen(path);
  return n >= 4 && std::strcmp(path + n - 4, ".$$$") == 0;
}

int open_and_interrupt(const char* symbol, const char* path, int flags, va_list rest) {
  mode_t mode = (flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(rest, int)) : 0;
  auto real = reinterpret_cast<open_function>(dlsym(RTLD_NEXT, symbol));
  int fd = real(path, flags, mode);
  if (fd >= 0 && (flags & O_EXCL) != 0 && is_work_file(path)) kill(getpid(), SIGTERM);
  return fd;
}

}  // namespace

extern "C" int open(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int fd = open_and_interrupt("open", path, flags, rest);
  va_end(rest);
  return fd;
}

extern "C" int open64(const char* path, int flags, ...) {
  va_list rest;
  va_start(rest, flags);
  int fd = open_and_interrupt("open64", path, flags, rest);
  va_end(rest);
  return fd;
}
