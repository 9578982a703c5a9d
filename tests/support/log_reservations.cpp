// Loaded into the program under test with LD_PRELOAD: each time the
// program sets room aside on the disk (fallocate), appends a line to the
// file $TAVRO_RESERVE_LOG: the room asked for, the file's length then, and
// the room free on its disk before and after, in bytes. With
// $TAVRO_KILL_AFTER_RESERVE set, the program is then killed (SIGKILL), as
// a crash or `kill -9` could at that moment.
#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

namespace {

using fallocate_function = int (*)(int, int, off_t, off_t);

unsigned long long free_room(int fd) {
  struct statvfs disk;
  if (fstatvfs(fd, &disk) != 0) return 0;
  return static_cast<unsigned long long>(disk.f_bavail) * disk.f_frsize;
}

int reserve_and_log(const char* symbol, int fd, int mode, off_t offset, off_t length) {
  auto real = reinterpret_cast<fallocate_function>(dlsym(RTLD_NEXT, symbol));
  unsigned long long before = free_room(fd);
  int result = real(fd, mode, offset, length);
  unsigned long long after = free_room(fd);
  struct stat info;
  long long size = fstat(fd, &info) == 0 ? static_cast<long long>(info.st_size) : -1;
  if (const char* log = std::getenv("TAVRO_RESERVE_LOG")) {
    if (FILE* out = std::fopen(log, "a")) {
      std::fprintf(out, "%lld %lld %llu %llu\n", static_cast<long long>(offset + length), size,
                   before, after);
      std::fclose(out);
    }
  }
  if (std::getenv("TAVRO_KILL_AFTER_RESERVE") != nullptr) kill(getpid(), SIGKILL);
  return result;
}

}  // namespace

extern "C" int fallocate(int fd, int mode, off_t offset, off_t length) {
  return reserve_and_log("fallocate", fd, mode, offset, length);
}

extern "C" int fallocate64(int fd, int mode, off_t offset, off_t length) {
  return reserve_and_log("fallocate64", fd, mode, offset, length);
}
