// Loaded into the program under test with LD_PRELOAD: cuts a file whose
// name ends in $TAVRO_CUT_SUFFIX while the program reads or writes it, as
// another program truncating it at that moment would. $TAVRO_CUT_AT says
// when and where:
//   first-read    right after its first read (read, or pread at an
//                 offset), a page past what that read gave, if the file
//                 goes on further (the rest of the file is then read on as
//                 usual);
//   first-window  right after its first window is mapped for reading, a
//                 page into that window (the program then faults);
//   last-byte     right after the window that reaches its end is mapped,
//                 its last byte (inside the window's last page, which then
//                 reads as zeros without a fault);
//   first-write   right after the first write to it, to nothing;
//   reread        as first-read, but for the first read after the file was
//                 moved back to its start (read a second time);
//   append        right after its first read, not cut but made longer: the
//                 bytes of $TAVRO_APPEND are added at its end, as another
//                 program still writing it would.
#include <dlfcn.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

using mmap_function = void* (*)(void*, size_t, int, int, int, off_t);
using read_function = ssize_t (*)(int, void*, size_t);
using read_at_function = ssize_t (*)(int, void*, size_t, off_t);
using write_function = ssize_t (*)(int, const void*, size_t);
using seek_function = off_t (*)(int, off_t, int);

bool g_cut = false;
bool g_rewound = false;  // the file to cut was moved back to its start

bool cutting_at(const char* when) {
  const char* at = std::getenv("TAVRO_CUT_AT");
  return !g_cut && at != nullptr && std::strcmp(at, when) == 0;
}

// Whether `fd` is open on the file to cut; its /proc entry in `entry`.
bool is_cut_file(int fd, char (&entry)[64]) {
  std::snprintf(entry, sizeof entry, "/proc/self/fd/%d", fd);
  const char* suffix = std::getenv("TAVRO_CUT_SUFFIX");
  char target[4096];
  ssize_t n = readlink(entry, target, sizeof target - 1);
  if (suffix == nullptr || n < 0) return false;
  target[n] = '\0';
  size_t size = std::strlen(suffix);
  return static_cast<size_t>(n) >= size && std::strcmp(target + n - size, suffix) == 0;
}

void cut_to(const char* entry, off_t length) {
  g_cut = true;
  int writable = open(entry, O_WRONLY);
  if (writable < 0 || ftruncate(writable, length) != 0) std::perror("cut_after_map");
  if (writable >= 0) close(writable);
}

// The program's SIGBUS handler maps zeros (no file) over a window: that
// call only passes through, with nothing looked up that is not
// async-signal-safe.
void* map_and_cut(mmap_function& real, const char* symbol, void* address, size_t length,
                  int protection, int flags, int fd, off_t offset) {
  if (real == nullptr) real = reinterpret_cast<mmap_function>(dlsym(RTLD_NEXT, symbol));
  void* start = real(address, length, protection, flags, fd, offset);
  char entry[64];
  if (fd < 0 || start == MAP_FAILED || !is_cut_file(fd, entry)) return start;
  struct stat info;
  if (cutting_at("first-window")) {
    cut_to(entry, offset + 4096);
  } else if (cutting_at("last-byte") && fstat(fd, &info) == 0 &&
             offset + static_cast<off_t>(length) == info.st_size) {
    cut_to(entry, info.st_size - 1);
  }
  return start;
}

// After the first read of the file to cut, of `n` bytes that end at `end`.
void cut_after_first_read(int fd, ssize_t n, off_t end) {
  char entry[64];
  struct stat info;
  if (n > 0 && cutting_at("first-read") && is_cut_file(fd, entry) && fstat(fd, &info) == 0 &&
      end + 4096 < info.st_size) {
    cut_to(entry, end + 4096);
  }
}

ssize_t read_at_and_cut(const char* symbol, int fd, void* bytes, size_t size, off_t offset) {
  auto real = reinterpret_cast<read_at_function>(dlsym(RTLD_NEXT, symbol));
  ssize_t n = real(fd, bytes, size, offset);
  cut_after_first_read(fd, n, offset + (n > 0 ? n : 0));
  return n;
}

}  // namespace

extern "C" void* mmap(void* address, size_t length, int protection, int flags, int fd,
                      off_t offset) {
  static mmap_function real = nullptr;
  return map_and_cut(real, "mmap", address, length, protection, flags, fd, offset);
}

extern "C" void* mmap64(void* address, size_t length, int protection, int flags, int fd,
                        off_t offset) {
  static mmap_function real = nullptr;
  return map_and_cut(real, "mmap64", address, length, protection, flags, fd, offset);
}

namespace {

off_t seek_and_note(const char* symbol, int fd, off_t offset, int whence) {
  auto real = reinterpret_cast<seek_function>(dlsym(RTLD_NEXT, symbol));
  off_t at = real(fd, offset, whence);
  char entry[64];
  if (at == 0 && whence == SEEK_SET && is_cut_file(fd, entry)) g_rewound = true;
  return at;
}

}  // namespace

extern "C" off_t lseek(int fd, off_t offset, int whence) {
  return seek_and_note("lseek", fd, offset, whence);
}

extern "C" off_t lseek64(int fd, off_t offset, int whence) {
  return seek_and_note("lseek64", fd, offset, whence);
}

extern "C" ssize_t read(int fd, void* bytes, size_t size) {
  auto real = reinterpret_cast<read_function>(dlsym(RTLD_NEXT, "read"));
  ssize_t n = real(fd, bytes, size);
  char entry[64];
  struct stat info;
  if (n > 0 && cutting_at("append") && is_cut_file(fd, entry)) {
    g_cut = true;
    const char* bytes_to_add = std::getenv("TAVRO_APPEND");
    int appending = open(entry, O_WRONLY | O_APPEND);
    auto real_write = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
    if (appending < 0 || bytes_to_add == nullptr ||
        real_write(appending, bytes_to_add, std::strlen(bytes_to_add)) < 0) {
      std::perror("cut_after_map");
    }
    if (appending >= 0) close(appending);
  }
  if (n > 0) cut_after_first_read(fd, n, lseek(fd, 0, SEEK_CUR));
  if (n > 0 && g_rewound && cutting_at("reread") && is_cut_file(fd, entry) &&
      fstat(fd, &info) == 0) {
    off_t cut = lseek(fd, 0, SEEK_CUR) + 4096;
    if (cut < info.st_size) cut_to(entry, cut);
  }
  return n;
}

extern "C" ssize_t pread(int fd, void* bytes, size_t size, off_t offset) {
  return read_at_and_cut("pread", fd, bytes, size, offset);
}

extern "C" ssize_t pread64(int fd, void* bytes, size_t size, off_t offset) {
  return read_at_and_cut("pread64", fd, bytes, size, offset);
}

extern "C" ssize_t write(int fd, const void* bytes, size_t size) {
  auto real = reinterpret_cast<write_function>(dlsym(RTLD_NEXT, "write"));
  ssize_t n = real(fd, bytes, size);
  char entry[64];
  if (n > 0 && cutting_at("first-write") && is_cut_file(fd, entry)) cut_to(entry, 0);
  return n;
}
