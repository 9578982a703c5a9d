// Loaded into the program under test with LD_PRELOAD: counts the bytes the
// program writes into regular files, through write() and the calls of its
// kind, and at its end appends the count and a line break to the file
// $TAVRO_WRITE_LOG.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using write_function = ssize_t (*)(int, const void*, size_t);
using pwrite_function = ssize_t (*)(int, const void*, size_t, off_t);
using writev_function = ssize_t (*)(int, const struct iovec*, int);

unsigned long long g_written = 0;

void count(int fd, ssize_t n) {
  struct stat info;
  if (n > 0 && fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) g_written += n;
}

__attribute__((destructor)) void log_count() {
  const char* log = std::getenv("TAVRO_WRITE_LOG");
  if (log == nullptr) return;
  char line[32];
  int size = std::snprintf(line, sizeof line, "%llu\n", g_written);
  int fd = open(log, O_WRONLY | O_CREAT | O_APPEND, 0600);
  if (fd < 0) return;
  auto real = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
  (void)real(fd, line, static_cast<size_t>(size));
  close(fd);
}

}  // namespace

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  auto real = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
  ssize_t n = real(fd, bytes, size);
  count(fd, n);
  return n;
}

extern "C" ssize_t pwrite(int fd, const void* bytes, size_t size, off_t offset) {
  auto real = reinterpret_cast<pwrite_function>(dlsym(RTLD_NEXT, "pwrite"));
  ssize_t n = real(fd, bytes, size, offset);
  count(fd, n);
  return n;
}

extern "C" ssize_t pwrite64(int fd, const void* bytes, size_t size, off_t offset) {
  auto real = reinterpret_cast<pwrite_function>(dlsym(RTLD_NEXT, "pwrite64"));
  ssize_t n = real(fd, bytes, size, offset);
  count(fd, n);
  return n;
}

extern "C" ssize_t writev(int fd, const struct iovec* pieces, int count_of_pieces) {
  auto real = reinterpret_cast<writev_function>(dlsym(RTLD_NEXT, "writev"));
  ssize_t n = real(fd, pieces, count_of_pieces);
  count(fd, n);
  return n;
}
